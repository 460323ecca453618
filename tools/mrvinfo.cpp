// mrvinfo: starts a Core and prints what its system service found: where
// the engine keeps its files on this machine, the OS version it runs as,
// the computer name and the registry files in use.
//
// Usage: mrvinfo
// The per-run folder shown exists while the program runs and is removed
// when it ends, as every Core's is.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/SystemApp.h"
#include "platform/Interrupt.h"
#include "platform/ProcessMemory.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "tools/ProgramEnd.h"
#include "tools/StandardOutput.h"

namespace {

/// One row; missing stands for a value there is none of.
void Line(const char* label, const char* value, const char* note = nullptr, const char* missing = "(not set)") {
  std::printf("  %-20s %s%s%s\n", label, value ? value : missing, note ? "  " : "", note ? note : "");
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvinfo");
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s\nPrints the folders, names and registry files the engine uses.\n", argv[0]);
    return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ? 0 : 2;
  }
  Platform::InitProgramMemory();
  Platform::IgnoreClosedPipes();
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) {
    std::fprintf(stderr, "mrvinfo: the engine could not start\n");
    return 1;
  }
  auto* system = MRV2::KindCastAs<MRV2::SystemApp>(core->GetInstance(MRV2::Kind::SystemApp));

  std::printf("Marevo engine: system information\n\n");
  char version[32];
  std::snprintf(version, sizeof(version), "%d.%d", system->GetOSMajorVersion(), system->GetOSMinorVersion());
  std::string os = std::string(version) + " (" + (system->GetOSName() ? system->GetOSName() : "no name") + ")";
  std::printf("System\n");
  // Whether MRV_OS_VERSION set the version, or was set and ignored.
  const char* given = std::getenv("MRV_OS_VERSION");
  std::string note;
  if (given)
    note = Platform::GetOSVersion(nullptr, nullptr)
               ? std::string("from MRV_OS_VERSION")
               : "MRV_OS_VERSION \"" + std::string(given) + "\" ignored: not major.minor";
  Line("OS version", os.c_str(), given ? note.c_str() : nullptr);
  Line("Computer name", system->GetComputerName());
  Line("Module folder", system->GetModuleFolder());

  std::string temp;
  std::printf("\nFolders\n");
  // The temporary folders are made, not read: there is none when the
  // temporary base (TMPDIR, else /tmp) does not take them.
  const char* unmade = "(cannot be made)";
  Line("Temporary", Platform::GetTempPath(&temp) ? temp.c_str() : nullptr, nullptr, unmade);
  const char* perRun = system->GetTempFolder();
  Line("Per-run", perRun, perRun ? "(removed when this program ends)" : nullptr, unmade);
  Line("Desktop", system->GetDesktopFolder());
  Line("Cache", system->GetCacheFolder());
  Line("User application", system->GetUserAppFolder());
  Line("Install", system->GetInstallFolder(0));
  Line("Edition", system->GetEditionFolder());

  std::printf("\nRegistry files\n");
  struct Root {
    const char* label;
    Platform::HKEY key;
  } roots[] = {{"HKEY_CURRENT_USER", Platform::HKEY_CURRENT_USER},
               {"HKEY_LOCAL_MACHINE", Platform::HKEY_LOCAL_MACHINE}};
  for (const Root& root : roots) {
    std::string path;
    bool known = Platform::GetRegistryFile(root.key, &path);
    const char* note = nullptr;
    if (known) {
      switch (Platform::GetRegistryFileState(root.key)) {
        case Platform::RegistryFileState::Missing: note = "(not written yet)"; break;
        case Platform::RegistryFileState::Damaged: note = "(damaged, not written)"; break;
        default: break;
      }
    }
    Line(root.label, known ? path.c_str() : nullptr, note);
  }
  Line("HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER\\Software\\Classes");

  const int result = MrvTools::EndOutput("mrvinfo", 0);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvinfo");
}
