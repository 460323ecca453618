#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "core/Core.h"
#include "core/SystemApp.h"
#include "platform/File.h"
#include "platform/Interrupt.h"
#include "platform/ModuleLoader.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "setup/Installer.h"
#include "setup/InstallerNames.h"
#include "setup/ProgressBar.h"
#include "setup/Resources.h"
#include "tests/setup/SetupTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace MRV2Test;

namespace {

std::string RegistryText(const char* key, const char* name) {
  Platform::HKEY handle{};
  if (Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, key, 0, Platform::KEY_READ, &handle) != 0) return "<no key>";
  char data[4096] = {};
  uint32_t size = sizeof(data);
  uint32_t type = 0;
  long result = Platform::RegQueryValueEx(handle, name, &type, reinterpret_cast<unsigned char*>(data), &size);
  Platform::RegCloseKey(handle);
  return result == 0 ? std::string(data) : std::string("<no value>");
}

/// The file's bytes, or "<none>" when there is no file of that name.
std::string FileBytes(const std::string& path) {
  if (!fs::exists(fs::symlink_status(path))) return "<none>";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Loads(const std::string& path, std::initializer_list<const char*> exports) {
  Platform::HMODULE module = Platform::LoadLibrary(path.c_str());
  if (!module) return false;
  bool all = true;
  for (const char* name : exports) all = all && Platform::GetProcAddress(module, name) != nullptr;
  Platform::FreeLibrary(module);
  return all;
}

const std::string kPluginKey = MRV2::Setup::kPluginKey;
const std::string kProgIdKey = std::string("Software\\Classes\\") + MRV2::Setup::kControlClassKeys[1];
const std::string kServerKey =
    std::string("Software\\Classes\\") + MRV2::Setup::kControlClassKeys[2] + "\\InprocServer32";

using InstallerTest = InstallRoot;

TEST_F(InstallerTest, InstallsBothLibrariesAndRegistersThem) {
  UseLibraries({});
  std::string out;
  std::string err;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunSetup(nullptr, &out, &err), 0) << err;
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Three phases of 30 ticks: one 250 ms and 29 20 ms pauses each.
  EXPECT_GE(seconds, 2.4);

  std::string plugin = InstallFolder() + "/npmv2011.so";
  std::string control = InstallFolder() + "/MV2011.so";
  EXPECT_TRUE(Loads(plugin, {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"}));
  EXPECT_TRUE(Loads(control, {"DllRegisterServer", "DllGetClassObject"}));

  struct Row {
    std::string key;
    const char* name;
    std::string value;
  };
  const Row rows[] = {
      {kPluginKey, "Description", "Marevo2011 - 1.0.1.6"},
      {kPluginKey, "Path", plugin},
      {kPluginKey, "ProductName", "Marevo2011"},
      {kPluginKey, "Vendor", MRV2::Setup::kVendorName},
      {kPluginKey, "Version", "1.0.1.6"},
      {kPluginKey + "\\MimeTypes\\application/x-mv2011", "Description", "Marevo Content File"},
      {kPluginKey + "\\MimeTypes\\application/x-mv2011", "Suffixes", "mrv"},
      {kPluginKey + "\\Suffixes", "mrv", ""},
      // The control's own registration names the installed file.
      {kServerKey, "", control},
      {kProgIdKey, "", "Marevo2011 Fake Control"},
  };
  for (const Row& row : rows) EXPECT_EQ(RegistryText(row.key.c_str(), row.name), row.value) << row.key << " " << row.name;
  EXPECT_EQ(kPluginKey, "Software\\MozillaPlugins\\@marevo.example/Marevo2011");

  // The texts in order, one per line; nothing left behind in the folders.
  size_t at = 0;
  for (const char* text : MRV2::Setup::kPhaseTexts) {
    size_t found = out.find(std::string(text) + "\n", at);
    ASSERT_NE(found, std::string::npos) << text << " in\n" << out;
    at = found;
  }
  EXPECT_TRUE(LeftTempFiles().empty());
  for (const auto& entry : fs::directory_iterator(InstallFolder()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(InstallerTest, SecondRunReplacesTheFilesAndLeavesOneSetOfKeys) {
  UseLibraries({});
  ASSERT_EQ(RunSetup(nullptr), 0);
  struct stat first = {};
  ASSERT_EQ(stat((InstallFolder() + "/MV2011.so").c_str(), &first), 0);
  std::set<std::string> keys = RegistryLines();

  std::string err;
  ASSERT_EQ(RunSetup(nullptr, nullptr, &err), 0) << err;
  struct stat second = {};
  ASSERT_EQ(stat((InstallFolder() + "/MV2011.so").c_str(), &second), 0);
  EXPECT_NE(first.st_ino, second.st_ino);
  EXPECT_EQ(RegistryLines(), keys);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(InstallFolder())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MV2011.so", "npmv2011.so"}));
}

// Each failure, after a good install or on a root holding something in the
// way, changes nothing: same files with the same bytes, same keys.
TEST_F(InstallerTest, FailuresChangeNothing) {
  struct Case {
    const char* what;
    bool installFirst;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* message;
  };
  FakeLibraries good;
  const Case cases[] = {
      {"missing entry", true, {{MRV2::Setup::kPluginEntry, good.plugin}}, "the archive has no entry ActiveX\\MV2011.so"},
      {"failing registration", true,
       {{MRV2::Setup::kPluginEntry, good.plugin}, {MRV2::Setup::kControlEntry, MRV_FAKE_CONTROL_FAILING}},
       "DllRegisterServer of the new MV2011.so failed (0x80004005)"},
      {"failing registration, clean root", false,
       {{MRV2::Setup::kPluginEntry, good.plugin}, {MRV2::Setup::kControlEntry, MRV_FAKE_CONTROL_FAILING}},
       "DllRegisterServer of the new MV2011.so failed"},
      {"incomplete plug-in", true,
       {{MRV2::Setup::kPluginEntry, MRV_FAKE_PLUGIN_INCOMPLETE}, {MRV2::Setup::kControlEntry, good.control}},
       "does not export NP_Shutdown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.installFirst) {
      UseLibraries(good);
      ASSERT_EQ(RunSetup(nullptr), 0);
    }
    FolderSnapshot files = SnapshotData();
    std::set<std::string> keys = RegistryLines();
    UseArchive(c.entries);
    std::string err;
    EXPECT_EQ(RunSetup(nullptr, nullptr, &err), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("nothing was installed"), std::string::npos) << err;
    EXPECT_EQ(SnapshotData(), files);
    EXPECT_EQ(RegistryLines(), keys);
    EXPECT_TRUE(LeftTempFiles().empty());
  }
}

/// Runs an install in a Core of its own with bar as its progress and no
/// pauses between ticks. The exit code (-1 without a Core), with what the
/// install wrote to stderr in *err.
int RunQuietInstall(MRV2::ProgressBar* bar, std::string* err) {
  MRV2::Core* core = MRV2::StartInstallerCore(nullptr, "", 1);
  if (!core) return -1;
  MRV2::InstallerState state;
  state.core = core;
  state.progress = bar;
  state.options.firstTickPauseMs = 0;
  state.options.tickPauseMs = 0;
  testing::internal::CaptureStderr();
  const int code = MRV2::RunInstall(&state);
  *err = testing::internal::GetCapturedStderr();
  core->Release();
  MRV2::BindCore(nullptr);
  return code;
}

/// A dialog that asks to stop halfway through the phase whose text is
/// stopText.
class StoppingBar final : public MRV2::ProgressBar {
public:
  explicit StoppingBar(const char* stopText) : mStopText(stopText) {}
  bool Open(const char*, const char*) override { return true; }
  int Close() override { return 0; }
  int SetProgress(float fraction) override { return mInPhase && fraction >= 0.5f ? -1 : 0; }
  int SetText(const char* text) override {
    mInPhase = mStopText && std::string(text) == mStopText;
    return 0;
  }

private:
  const char* mStopText;
  bool mInPhase = false;
};

/// Calls DllRegisterServer of the library at path; its answer (-1: none).
int32_t RegisterControlAt(const std::string& path) {
  Platform::HMODULE module = Platform::LoadLibrary(path.c_str());
  if (!module) return -1;
  auto function = reinterpret_cast<int32_t (*)()>(Platform::GetProcAddress(module, "DllRegisterServer"));
  const int32_t result = function ? function() : -1;
  Platform::FreeLibrary(module);
  return result;
}

TEST_F(InstallerTest, AnUndoneControlInstallPutsBackExactlyTheKeysItFound) {
  struct Case {
    const char* what;
    bool registeredElsewhere;  // the real control registered from another folder first
    const char* control;  // the library the install brings
    const char* stopText;  // the phase stopped halfway, or null
    bool largeValue;  // the class key holds a value larger than 64 KiB, and one after it
  };
  const Case cases[] = {
      {"registered elsewhere, stopped in the control's phase", true, MV2011_LIBRARY, MRV2::Setup::kPhaseTexts[2],
       false},
      {"clean root, stopped in the control's phase", false, MV2011_LIBRARY, MRV2::Setup::kPhaseTexts[2], false},
      {"registered elsewhere, failing registration", true, MRV_FAKE_CONTROL_FAILING, nullptr, false},
      {"a large value under the class key, stopped in the control's phase", true, MV2011_LIBRARY,
       MRV2::Setup::kPhaseTexts[2], true},
  };
  const std::string classKey = std::string("Software\\Classes\\") + MRV2::Setup::kControlClassKeys[2];
  std::vector<unsigned char> large(80000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 7);
  const std::string after = "after the large one";
  const std::string clsidKey =
      std::string("Software\\Classes\\") + MRV2::Setup::kControlClassKeys[2] + "\\InprocServer32";
  std::map<std::string, std::vector<unsigned char>> packed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string elsewhere = mRoot + "/elsewhere/MV2011.so";
    if (c.registeredElsewhere) {
      fs::create_directories(mRoot + "/elsewhere");
      fs::copy_file(MV2011_LIBRARY, elsewhere);
      ASSERT_EQ(RegisterControlAt(elsewhere), 0);
      ASSERT_EQ(RegistryText(clsidKey.c_str(), ""), elsewhere);
    }
    if (c.largeValue) {
      Platform::HKEY handle{};
      ASSERT_EQ(Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, classKey.c_str(), 0, Platform::KEY_ALL_ACCESS,
                                       &handle),
                0);
      EXPECT_EQ(Platform::RegSetValueEx(handle, "Large", Platform::REG_BINARY, large.data(),
                                        static_cast<uint32_t>(large.size())),
                0);
      EXPECT_EQ(Platform::RegSetValueEx(handle, "After", Platform::REG_SZ,
                                        reinterpret_cast<const unsigned char*>(after.c_str()),
                                        static_cast<uint32_t>(after.size() + 1)),
                0);
      Platform::RegCloseKey(handle);
    }
    const std::set<std::string> keys = RegistryLines();
    const std::string registry = FileBytes(RegistryFile());
    const FolderSnapshot files = SnapshotData();
    // Packing the real control takes a while: each archive is packed once.
    if (packed.count(c.control) == 0) {
      UseArchive({{MRV2::Setup::kPluginEntry, FakeLibraries().plugin}, {MRV2::Setup::kControlEntry, c.control}});
      packed[c.control] = mArchive;
    } else {
      mArchive = packed[c.control];
      ASSERT_TRUE(MRV2::Setup::RegisterResource(MRV2::Setup::kArchiveResourceName,
                                                MRV2::Setup::kArchiveResourceType, mArchive.data(), mArchive.size()));
    }
    StoppingBar bar(c.stopText);
    std::string err;
    const int code = RunQuietInstall(&bar, &err);
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find("nothing was installed"), std::string::npos) << err;
    EXPECT_EQ(RegistryLines(), keys);
    EXPECT_EQ(FileBytes(RegistryFile()), registry);
    EXPECT_EQ(SnapshotData(), files);
    if (c.registeredElsewhere) EXPECT_EQ(RegistryText(clsidKey.c_str(), ""), elsewhere);
    if (c.largeValue) {
      EXPECT_EQ(RegistryText(classKey.c_str(), "After"), after);
      Platform::HKEY handle{};
      ASSERT_EQ(Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, classKey.c_str(), 0, Platform::KEY_READ, &handle),
                0);
      std::vector<unsigned char> back(large.size() + 1);
      uint32_t size = static_cast<uint32_t>(back.size());
      uint32_t type = 0;
      EXPECT_EQ(Platform::RegQueryValueEx(handle, "Large", &type, back.data(), &size), 0);
      Platform::RegCloseKey(handle);
      back.resize(size);
      EXPECT_EQ(type, Platform::REG_BINARY);
      EXPECT_TRUE(back == large) << "the large value came back with " << size << " bytes";
    }
  }
}

/// A dialog whose terminal hangs up halfway through the phase whose text is
/// stopText: SIGHUP reaches the process, and the dialog answers as the
/// program's own does once the stop flag is set.
class HangingUpBar final : public MRV2::ProgressBar {
public:
  explicit HangingUpBar(const char* stopText) : mStopText(stopText) {}
  bool Open(const char*, const char*) override { return true; }
  int Close() override { return 0; }
  int SetProgress(float fraction) override {
    if (mInPhase && fraction >= 0.5f && !mSent) {
      mSent = true;
      raise(SIGHUP);
    }
    return Platform::StopRequested() ? -1 : 0;
  }
  int SetText(const char* text) override {
    mInPhase = std::string(text) == mStopText;
    return 0;
  }

private:
  const char* mStopText;
  bool mInPhase = false;
  bool mSent = false;
};

TEST_F(InstallerTest, AHangUpInEachPhaseLeavesTheEarlierInstallExactly) {
  // A signal ignored by whoever started the tests would stay ignored.
  std::signal(SIGHUP, SIG_DFL);
  Platform::CatchStopRequests();
  UseLibraries({});
  StoppingBar never(nullptr);
  std::string err;
  ASSERT_EQ(RunQuietInstall(&never, &err), 0) << err;
  const std::set<std::string> keys = RegistryLines();
  const std::string registry = FileBytes(RegistryFile());
  const FolderSnapshot files = SnapshotData();
  for (const char* phase : MRV2::Setup::kPhaseTexts) {
    SCOPED_TRACE(phase);
    Platform::SetStopRequested(false);
    HangingUpBar bar(phase);
    EXPECT_EQ(RunQuietInstall(&bar, &err), 1) << err;
    EXPECT_NE(err.find("stopped by the user"), std::string::npos) << err;
    EXPECT_EQ(RegistryLines(), keys);
    EXPECT_EQ(FileBytes(RegistryFile()), registry);
    EXPECT_EQ(SnapshotData(), files);
  }
  Platform::SetStopRequested(false);
}

// A run stopped in any phase over a home without a registry file leaves
// none, whatever its undo wrote on the way.
TEST_F(InstallerTest, AStopInEachPhaseOverACleanHomeLeavesNoRegistryFile) {
  for (const char* phase : MRV2::Setup::kPhaseTexts) {
    SCOPED_TRACE(phase);
    TearDown();
    SetUp();
    UseLibraries({});
    StoppingBar bar(phase);
    std::string err;
    EXPECT_EQ(RunQuietInstall(&bar, &err), 1) << err;
    EXPECT_EQ(FileBytes(RegistryFile()), "<none>");
    EXPECT_EQ(err.find("registry"), std::string::npos) << err;
  }
}

// A link or a folder at the lock's name is never followed: the run is
// refused at once, saying what it found, and nothing is made or changed
// where a link leads.
TEST_F(InstallerTest, ALockNameTakenByOtherThanAFileIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    const char* found;
    bool target;  // a link to a file (else a dangling link or a folder)
    bool folder;
  } cases[] = {
      {"a dangling link", "a symbolic link", false, false},
      {"a link to a file", "a symbolic link", true, false},
      {"a folder", "a folder", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    UseLibraries({});
    fs::create_directories(InstallFolder());
    const std::string lockPath = InstallFolder() + "/" + MRV2::Setup::kInstallLockFile;
    const std::string target = mRoot + "/target";
    if (c.target) std::ofstream(target) << "target";
    if (c.folder)
      fs::create_directory(lockPath);
    else
      fs::create_symlink(target, lockPath);
    const FolderSnapshot files = SnapshotData();
    std::string out;
    std::string err;
    EXPECT_EQ(RunSetup(nullptr, &out, &err), 1);
    EXPECT_NE(err.find("cannot lock the install folder " + InstallFolder() + ": " + lockPath + " is " + c.found +
                       ", not a plain file"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find(MRV2::Setup::kPhaseTexts[0]), std::string::npos) << out;
    EXPECT_EQ(FileBytes(target), c.target ? "target" : "<none>");
    EXPECT_TRUE(c.folder ? fs::is_directory(lockPath) : fs::is_symlink(lockPath));
    EXPECT_EQ(SnapshotData(), files);
    EXPECT_EQ(FileBytes(RegistryFile()), "<none>");
  }
}

// The install folder's owner (root installing into a user's folder) renames
// a library of their own in just before the installer loads one: at the
// names the new library is put in place under, as its check loads it, or
// over the installed control just before its registration. Its code never runs; a
// registration that finds another file there refuses, and the install is
// undone.
std::string gIntrudedPath;  // the install path whose load is intruded upon
std::string gIntruderName;  // the name in its folder the intruder takes
int gIntrudedLoad = 0;      // which load of that path (from 1)
int gLoads = 0;
void PutIntruder(const char* installPath) {
  if (gIntrudedPath != installPath || ++gLoads != gIntrudedLoad) return;
  const std::string folder = gIntrudedPath.substr(0, gIntrudedPath.rfind('/') + 1);
  fs::copy_file(MRV_FAKE_INTRUDER, folder + "intruder.so", fs::copy_options::overwrite_existing);
  fs::rename(folder + "intruder.so", folder + gIntruderName);
}

TEST_F(InstallerTest, ALibraryPutInTheFolderJustBeforeALoadNeverRuns) {
  struct Case {
    const char* what;
    const char* file;  // the library whose load is intruded upon
    const char* name;  // where the intruder goes
    int load;
    int code;
    const char* message;
  } const cases[] = {
      {"the plug-in's check, at its installed name", MRV2::Setup::kPluginFile, "npmv2011.so", 1, 0, nullptr},
      {"the control's check, at its installed name", MRV2::Setup::kControlFile, "MV2011.so", 1, 0, nullptr},
      {"the control's check, at its new copy's name", MRV2::Setup::kControlFile, ".MV2011.so.new", 1, 0, nullptr},
      {"the control's registration", MRV2::Setup::kControlFile, "MV2011.so", 2, 1,
       "MV2011.so cannot be loaded: it is not the library that was put there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string marker = mRoot + "/intruder-ran";
    setenv("MRV_INTRUDER_MARKER", marker.c_str(), 1);
    // The intruder leaves its mark whenever it is loaded.
    ASSERT_TRUE(Loads(MRV_FAKE_INTRUDER, {"NP_Shutdown", "DllRegisterServer"}));
    ASSERT_TRUE(fs::remove(marker));
    UseLibraries({});
    gIntrudedPath = InstallFolder() + "/" + c.file;
    gIntruderName = c.name;
    gIntrudedLoad = c.load;
    gLoads = 0;
    MRV2::SetLibraryLoadHook(&PutIntruder);
    StoppingBar never(nullptr);
    std::string err;
    const int code = RunQuietInstall(&never, &err);
    MRV2::SetLibraryLoadHook(nullptr);
    unsetenv("MRV_INTRUDER_MARKER");
    EXPECT_GE(gLoads, c.load) << "the intruder was not put in";
    EXPECT_FALSE(fs::exists(marker)) << "the intruder's code ran";
    EXPECT_EQ(code, c.code) << err;
    if (c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// The user whose folder TMPDIR names (root installing for them keeps their
// environment) swaps the installer's temporary folder for a link to a
// folder of their own, holding an archive of theirs where the installer
// opens its own, at the moment it opens it. Their code never runs: the
// installer keeps its temporary files out of folders another user may
// change.
std::string gTheirFolder;      // TMPDIR: the other user's folder
std::string gTheirArchive;     // the archive they put in place
int gArchiveSwaps = 0;
void SwapTemporaryFolder(const char* archivePath) {
  ++gArchiveSwaps;
  const fs::path run = fs::path(archivePath).parent_path();
  const std::string base = gTheirFolder + "/marevo-" + std::to_string(getuid());
  const std::string decoy = gTheirFolder + "/decoy";
  fs::create_directories(decoy + "/" + run.filename().string());
  fs::copy_file(gTheirArchive, decoy + "/" + run.filename().string() + "/" + MRV2::Setup::kArchiveTempFile,
                fs::copy_options::overwrite_existing);
  std::error_code error;
  if (fs::exists(fs::symlink_status(base))) fs::rename(base, base + ".aside", error);
  fs::create_symlink(decoy, base, error);
}

TEST_F(InstallerTest, AnArchiveSwappedInAnotherUsersTemporaryFolderNeverRuns) {
  // Another user's folder where the test runs as root; else one that any
  // user may write in, the test standing for that user.
  gTheirFolder = mRoot + "/theirs";
  fs::create_directories(gTheirFolder);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(gTheirFolder.c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(gTheirFolder, fs::perms::all);
  }
  setenv("TMPDIR", gTheirFolder.c_str(), 1);
  UseArchive({{MRV2::Setup::kPluginEntry, MRV_FAKE_INTRUDER}, {MRV2::Setup::kControlEntry, MRV_FAKE_INTRUDER}});
  gTheirArchive = mRoot + "/their.archive";
  std::ofstream(gTheirArchive, std::ios::binary).write(reinterpret_cast<const char*>(mArchive.data()),
                                                         static_cast<std::streamsize>(mArchive.size()));
  UseLibraries({});
  const std::string marker = mRoot + "/intruder-ran";
  setenv("MRV_INTRUDER_MARKER", marker.c_str(), 1);
  gArchiveSwaps = 0;
  MRV2::SetArchiveOpenHook(&SwapTemporaryFolder);
  StoppingBar never(nullptr);
  std::string err;
  const int code = RunQuietInstall(&never, &err);
  MRV2::SetArchiveOpenHook(nullptr);
  unsetenv("MRV_INTRUDER_MARKER");
  EXPECT_EQ(gArchiveSwaps, 1);
  EXPECT_FALSE(fs::exists(marker)) << "their code ran";
  EXPECT_EQ(code, 0) << err;
  EXPECT_TRUE(FileBytes(InstallFolder() + "/npmv2011.so") == FileBytes(FakeLibraries().plugin));
  EXPECT_TRUE(FileBytes(InstallFolder() + "/MV2011.so") == FileBytes(FakeLibraries().control));
}

// How a child process is cut off from what the installer's check of a
// library prefers.
enum class Isolation { NoProc, NoExecutableMemfd };

// In a child: /proc hidden under an empty file system, in a mount
// namespace of its own. 0, or why it cannot be.
std::string HideProc() {
  if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mounts not made private: ") + std::strerror(errno);
  if (mount("none", "/proc", "tmpfs", 0, "size=64k") != 0)
    return std::string("no tmpfs over /proc: ") + std::strerror(errno);
  return access("/proc/self/fd", F_OK) == 0 ? "/proc still there" : "";
}

// In a child of a new pid namespace: anonymous files may no longer hold
// code (vm.memfd_noexec 2, which binds that namespace alone).
std::string ForbidExecutableMemfd() {
  if (std::FILE* scope = std::fopen("/proc/sys/vm/memfd_noexec", "w")) {
    const bool written = std::fputs("2", scope) >= 0;
    if (std::fclose(scope) != 0 || !written) return "vm.memfd_noexec not set";
  } else {
    return std::string("vm.memfd_noexec not set: ") + std::strerror(errno);
  }
  const int fd = memfd_create("probe", 0x0010u /* MFD_EXEC */);
  if (fd >= 0) {
    close(fd);
    return "an executable anonymous file is still made";
  }
  return "";
}

// Runs install in a child process cut off as how says, waiting at most a
// minute. Its exit code, 77 (with the reason in *skip) when the machine
// does not let the test cut it off so, -1 when it did not end.
int RunIsolated(Isolation how, int (*install)(), std::string* skip) {
  const std::string reasonFile = MRV2Test::PrivateRoot() + "/isolation-refused";
  std::error_code ignored;
  fs::remove(reasonFile, ignored);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    auto refuse = [&reasonFile](const std::string& reason) {
      std::ofstream(reasonFile) << reason;
      _exit(77);
    };
    if (how == Isolation::NoProc) {
      const std::string refused = HideProc();
      if (!refused.empty()) refuse(refused);
      _exit(install());
    }
    if (unshare(CLONE_NEWPID) != 0) refuse(std::string("no pid namespace: ") + std::strerror(errno));
    const pid_t inner = fork();
    if (inner == 0) {
      const std::string refused = ForbidExecutableMemfd();
      if (!refused.empty()) refuse(refused);
      _exit(install());
    }
    int status = 0;
    while (inner > 0 && waitpid(inner, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(inner > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 126);
  }
  if (child < 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == 77) {
    std::ifstream in(reasonFile);
    std::getline(in, *skip);
  }
  return WEXITSTATUS(status);
}

// The install a child runs, an intruder put at each library's installed
// name as its check loads it; what it wrote to stderr goes to a file.
std::string gIsolatedErrors;
int IsolatedInstall() {
  StoppingBar never(nullptr);
  std::string err;
  const int code = RunQuietInstall(&never, &err);
  std::ofstream(gIsolatedErrors) << err;
  return code;
}

// Where the installer cannot load an anonymous copy of a library (no /proc
// in a chroot or a container; anonymous files that may not hold code), it
// checks the library from a private file of its own, and installs as
// anywhere else. Without /proc, root installing into another user's folder
// cannot load the installed control through a path that user may change:
// it says so, and the install is undone.
TEST_F(InstallerTest, InstallsWhereAnAnonymousCopyCannotBeLoaded) {
  const struct Case {
    const char* what;
    Isolation how;
    bool theirFolder;  // the data folder is another user's (root only)
    const char* refusal;  // null: it installs
  } cases[] = {
      {"without /proc", Isolation::NoProc, false, nullptr},
      {"anonymous files may not hold code", Isolation::NoExecutableMemfd, false, nullptr},
      {"without /proc, into another user's folder", Isolation::NoProc, true,
       "MV2011.so cannot be loaded: without /proc it can only be loaded by its path, and another user may change "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.theirFolder && geteuid() != 0) continue;
    TearDown();
    SetUp();
    UseLibraries({});
    if (c.theirFolder) ASSERT_EQ(chown((mRoot + "/data").c_str(), 65534, 65534), 0);
    const std::string marker = mRoot + "/intruder-ran";
    setenv("MRV_INTRUDER_MARKER", marker.c_str(), 1);
    gIntrudedPath = InstallFolder() + "/" + MRV2::Setup::kControlFile;
    gIntruderName = MRV2::Setup::kControlFile;
    gIntrudedLoad = 1;
    gLoads = 0;
    MRV2::SetLibraryLoadHook(&PutIntruder);
    gIsolatedErrors = mRoot + "/isolated-errors";
    std::string skip;
    const int code = RunIsolated(c.how, &IsolatedInstall, &skip);
    MRV2::SetLibraryLoadHook(nullptr);
    unsetenv("MRV_INTRUDER_MARKER");
    if (code == 77) {
      std::printf("[  SKIPPED ] %s: %s\n", c.what, skip.c_str());
      continue;
    }
    EXPECT_FALSE(fs::exists(marker)) << "the intruder's code ran";
    // The private copies went once loaded.
    std::string temp;
    ASSERT_TRUE(Platform::GetTempPath(&temp));
    for (const auto& entry : fs::directory_iterator(temp))
      EXPECT_NE(entry.path().filename().string().rfind("library-", 0), 0u) << entry.path();
    if (c.refusal) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(FileBytes(gIsolatedErrors).find(c.refusal), std::string::npos) << FileBytes(gIsolatedErrors);
      EXPECT_FALSE(fs::exists(InstallFolder() + "/npmv2011.so"));
      EXPECT_EQ(RegistryText(kPluginKey.c_str(), "Path"), "<no key>");
      continue;
    }
    EXPECT_EQ(code, 0) << FileBytes(gIsolatedErrors);
    EXPECT_TRUE(Loads(InstallFolder() + "/npmv2011.so", {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"}));
    EXPECT_TRUE(FileBytes(InstallFolder() + "/MV2011.so") == FileBytes(FakeLibraries().control));
    EXPECT_EQ(RegistryText(kPluginKey.c_str(), "Path"), InstallFolder() + "/npmv2011.so");
  }
}

// Where the test runs as root: the user links the install folder, in their
// own data folder, to a folder of root's. The install stops naming the
// link, and root's folder stays as it was.
TEST_F(InstallerTest, ALinkAnotherUserMaySwapOnTheWayToTheInstallFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root installs into another user's folder";
  UseLibraries({});
  const std::string roots = mRoot + "/roots-own";
  fs::create_directories(roots);
  fs::permissions(roots, fs::perms::owner_all);
  std::ofstream(roots + "/npmv2011.so") << "root's own";
  ASSERT_EQ(chown((mRoot + "/data").c_str(), 65534, 65534), 0);
  fs::create_symlink(roots, InstallFolder());
  std::string out;
  std::string err;
  EXPECT_EQ(RunSetup(nullptr, &out, &err), 1);
  EXPECT_NE(err.find("cannot lock the install folder " + InstallFolder() + ": " + InstallFolder() +
                     " is a link another user may change"),
            std::string::npos)
      << err;
  EXPECT_EQ(out.find(MRV2::Setup::kPhaseTexts[0]), std::string::npos) << out;
  EXPECT_EQ(FileBytes(roots + "/npmv2011.so"), "root's own");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(roots)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, (std::vector<std::string>{"npmv2011.so"}));
  EXPECT_TRUE(fs::is_symlink(InstallFolder()));
}

// A link at the registry's lock name (the user's config folder, which root
// installing for them writes into) is never followed: nothing is made where
// it leads, and the install stops naming it.
TEST_F(InstallerTest, ALinkAtTheRegistrysLockStopsTheInstallNamingIt) {
  UseLibraries({});
  const std::string lockPath = RegistryFile() + ".lock";
  const std::string target = mRoot + "/made-through-the-link";
  fs::create_directories(fs::path(lockPath).parent_path());
  fs::create_symlink(target, lockPath);
  StoppingBar never(nullptr);
  std::string err;
  EXPECT_EQ(RunQuietInstall(&never, &err), 1);
  EXPECT_NE(err.find(lockPath + " is a symbolic link, not a plain file"), std::string::npos) << err;
  EXPECT_NE(err.find("nothing was installed"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_TRUE(fs::is_symlink(lockPath));
}

TEST_F(InstallerTest, ARunFindingTheLockHeldChangesNothing) {
  UseLibraries({});
  StoppingBar never(nullptr);
  std::string err;
  ASSERT_EQ(RunQuietInstall(&never, &err), 0) << err;
  // Leftovers an interrupted run would have cleaned up: a locked-out run
  // leaves them to the run that holds the lock.
  std::ofstream(InstallFolder() + "/.npmv2011.so.new") << "half";
  const std::string lockPath = InstallFolder() + "/" + MRV2::Setup::kInstallLockFile;
  Platform::File held;
  ASSERT_EQ(held.Open(lockPath.c_str(), Platform::File::ReadWrite, true), Platform::File::OpenResult::Ok);
  const std::set<std::string> keys = RegistryLines();
  const FolderSnapshot files = SnapshotData();
  std::string out;
  EXPECT_EQ(RunSetup(nullptr, &out, &err), 1);
  EXPECT_NE(err.find("another installation is running"), std::string::npos) << err;
  EXPECT_EQ(out.find(MRV2::Setup::kPhaseTexts[0]), std::string::npos) << out;
  EXPECT_EQ(RegistryLines(), keys);
  EXPECT_EQ(SnapshotData(), files);
  EXPECT_TRUE(LeftTempFiles().empty());
  // Once it is free, a run takes it, cleans up and leaves no lock file.
  held.Close();
  ASSERT_EQ(RunQuietInstall(&never, &err), 0) << err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(InstallFolder())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MV2011.so", "npmv2011.so"}));
}

TEST_F(InstallerTest, TheControlKeysNameEveryKeyTheControlRegisters) {
  // Every key the real control's registration writes lies in one of the
  // subtrees the installer keeps, or on the path to one.
  ASSERT_EQ(RegisterControlAt(MV2011_LIBRARY), 0);
  const std::vector<std::string> roots = MRV2::ControlRegistryRoots();
  std::set<std::string> written;
  for (const std::string& line : RegistryLines()) written.insert(line.substr(0, line.find('|')));
  ASSERT_FALSE(written.empty());
  for (const std::string& key : written) {
    bool kept = false;
    for (const std::string& root : roots) {
      const std::string bracketed = "[" + root;
      kept = kept || key.rfind(bracketed, 0) == 0 || bracketed.rfind(key.substr(0, key.size() - 1) + "\\", 0) == 0;
    }
    EXPECT_TRUE(kept) << key;
  }
}

TEST_F(InstallerTest, AKilledRunsArchiveGoesARunningOnesStays) {
  std::string root;
  ASSERT_TRUE(Platform::GetTempPath(&root));
  const std::string archive = MRV2::Setup::kArchiveTempFile;
  for (const char* folder : {"MRV1", "MRV2", "MRV3", "MRV4"}) fs::create_directories(root + folder);
  std::ofstream(root + "MRV1/" + archive) << "left by a killed run";
  std::ofstream(root + "MRV2/" + archive) << "a running install's";
  std::ofstream(root + "MRV3/." + archive + ".x1.tmp") << "killed while writing";
  std::ofstream(root + "MRV4/" + archive) << "left";
  std::ofstream(root + "MRV4/other") << "someone else's";
  Platform::File running;
  ASSERT_EQ(running.Open((root + "MRV2/" + archive).c_str(), Platform::File::ReadOnly, false),
            Platform::File::OpenResult::Ok);
  EXPECT_EQ(RunSetup(nullptr), 1);  // no archive resource: it ends at once
  EXPECT_FALSE(fs::exists(root + "MRV1"));
  EXPECT_TRUE(fs::exists(root + "MRV2/" + archive));
  EXPECT_FALSE(fs::exists(root + "MRV3"));
  EXPECT_FALSE(fs::exists(root + "MRV4/" + archive));
  EXPECT_TRUE(fs::exists(root + "MRV4/other"));

  // A run's own archive is locked from the moment it has its name.
  class CleaningBar final : public MRV2::ProgressBar {
  public:
    explicit CleaningBar(std::string* seen) : mSeen(seen) {}
    bool Open(const char*, const char*) override { return true; }
    int Close() override { return 0; }
    int SetProgress(float) override { return 0; }
    int SetText(const char* text) override {
      if (std::string(text) != MRV2::Setup::kPhaseTexts[1]) return 0;
      MRV2::RemoveStaleArchives();
      auto* app = MRV2::KindCastAs<MRV2::SystemApp>(MRV2::CurrentCore()->GetInstance(MRV2::Kind::SystemApp));
      *mSeen = fs::exists(std::string(app->GetTempFolder()) + MRV2::Setup::kArchiveTempFile) ? "kept" : "deleted";
      return 0;
    }

  private:
    std::string* mSeen;
  };
  // And while its bytes are written, before the archive takes its name.
  static std::string written;
  written = "not reached";
  MRV2::SetArchiveWrittenHook([] {
    MRV2::RemoveStaleArchives();
    auto* app = MRV2::KindCastAs<MRV2::SystemApp>(MRV2::CurrentCore()->GetInstance(MRV2::Kind::SystemApp));
    const std::string hidden = std::string(".") + MRV2::Setup::kArchiveTempFile + ".";
    written = "deleted";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(app->GetTempFolder(), error))
      if (entry.path().filename().string().rfind(hidden, 0) == 0) written = "kept";
  });
  UseLibraries({});
  std::string seen = "not reached";
  CleaningBar bar(&seen);
  std::string err;
  const int code = RunQuietInstall(&bar, &err);
  MRV2::SetArchiveWrittenHook(nullptr);
  EXPECT_EQ(written, "kept");
  EXPECT_EQ(seen, "kept");
  EXPECT_EQ(code, 0) << err;
}

TEST_F(InstallerTest, InstallFolderTakenByAFileChangesNothing) {
  UseLibraries({});
  std::ofstream(InstallFolder()) << "not a folder";
  FolderSnapshot files = SnapshotData();
  std::string out;
  std::string err;
  EXPECT_EQ(RunSetup(nullptr, &out, &err), 1);
  EXPECT_NE(err.find("is taken by a file"), std::string::npos) << err;
  EXPECT_NE(out.find(MRV2::Setup::kFailureTexts[1]), std::string::npos) << out;
  EXPECT_EQ(SnapshotData(), files);
  EXPECT_FALSE(fs::exists(RegistryFile()) && !RegistryLines().empty());
}

TEST_F(InstallerTest, APhaseThatKeepsFailingIsTriedThreeTimesMoreThenUndone) {
  UseLibraries({});
  // A folder where the new copy of the plug-in would be extracted.
  fs::create_directories(InstallFolder() + "/.npmv2011.so.new");
  std::string out;
  EXPECT_EQ(RunSetup(nullptr, &out), 1);
  size_t count = 0;
  for (size_t at = out.find(MRV2::Setup::kFailureTexts[1]); at != std::string::npos;
       at = out.find(MRV2::Setup::kFailureTexts[1], at + 1))
    ++count;
  EXPECT_EQ(count, 4u) << out;
  EXPECT_FALSE(fs::exists(InstallFolder() + "/npmv2011.so"));
  EXPECT_EQ(RegistryText(kPluginKey.c_str(), "Path"), "<no key>");
}

TEST_F(InstallerTest, MissingOrShortResourceFailsAtOnce) {
  std::string err;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunSetup(nullptr, nullptr, &err), 1);
  EXPECT_NE(err.find("holds no resource IDR_ARCHIVE of type ARCHIVE"), std::string::npos) << err;
  static const unsigned char shortArchive[15] = {'M', 'V', '1', '1'};
  MRV2::Setup::RegisterResource("IDR_ARCHIVE", "ARCHIVE", shortArchive, sizeof(shortArchive));
  EXPECT_EQ(RunSetup(nullptr, nullptr, &err), 1);
  EXPECT_NE(err.find("too short"), std::string::npos) << err;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  EXPECT_FALSE(fs::exists(InstallFolder()));
  EXPECT_TRUE(LeftTempFiles().empty());
}

TEST_F(InstallerTest, AStopRequestUndoesTheInstall) {
  UseLibraries({});
  Platform::SetStopRequested(true);
  std::string err;
  EXPECT_EQ(RunSetup(nullptr, nullptr, &err), 1);
  Platform::SetStopRequested(false);
  EXPECT_NE(err.find("stopped by the user"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(InstallFolder()));
}

TEST_F(InstallerTest, AnInterruptedRunsLeftoversAreCleanedUp) {
  // A run that stopped after moving the old control aside and before
  // putting the new one in place, with a new plug-in copy half written.
  fs::create_directories(InstallFolder());
  std::ofstream(InstallFolder() + "/.MV2011.so.old") << "old control";
  std::ofstream(InstallFolder() + "/.npmv2011.so.new") << "half";
  std::ofstream(InstallFolder() + "/npmv2011.so") << "plug-in";
  std::ofstream(InstallFolder() + "/.npmv2011.so.old") << "older plug-in";
  MRV2::Core* core = MRV2::StartInstallerCore(nullptr, "", 1);
  ASSERT_NE(core, nullptr);
  MRV2::CleanInstallLeftovers(core, (InstallFolder() + "/").c_str());
  core->Release();
  MRV2::BindCore(nullptr);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(InstallFolder())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MV2011.so", "npmv2011.so"}));
  std::ifstream control(InstallFolder() + "/MV2011.so");
  std::string text;
  std::getline(control, text);
  EXPECT_EQ(text, "old control");
}

TEST(InstallerStopTest, InterruptTerminateAndHangUpOnlySetTheStopFlag) {
  // Signals ignored by whoever started the tests would stay ignored.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  Platform::CatchStopRequests();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    Platform::SetStopRequested(false);
    raise(signal);
    EXPECT_TRUE(Platform::StopRequested()) << signal;
  }
  Platform::SetStopRequested(false);
}

TEST_F(InstallerTest, TheUrlReachesTheOpenerAsOneArgument) {
  // No archive: the install stops at once, and the argument is opened as
  // the program does at its end.
  const char* url = "https://example.com/a page?x=1&y=$HOME;ls";
  EXPECT_EQ(RunSetup(url), 1);
  EXPECT_EQ(OpenerArguments(5000), (std::vector<std::string>{"1", url}));
}

TEST_F(InstallerTest, AnExistingFileIsOpenedOtherArgumentsAreNot) {
  std::string page = mRoot + "/page.html";
  std::ofstream(page) << "<html></html>";
  EXPECT_EQ(RunSetup(page.c_str()), 1);
  EXPECT_EQ(OpenerArguments(5000), (std::vector<std::string>{"1", page}));
  fs::remove(mRoot + "/bin/xdg-open.args");

  for (const char* argument : {"no-such-file.html", "ftp://example.com/x", "javascript:alert(1)"}) {
    std::string err;
    EXPECT_EQ(RunSetup(argument, nullptr, &err), 1);
    EXPECT_NE(err.find("not opening"), std::string::npos) << argument;
  }
  EXPECT_TRUE(OpenerArguments(300).empty());
}

TEST(InstallerCoreTest, MakesOnlyTheInstallersKinds) {
  MRV2::Core* core = MRV2::StartInstallerCore(nullptr, "", 1);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(MRV2::CurrentCore(), core);
  const std::set<int> made = {0, 2, 3, 4, 5, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 112, 118, 119};
  for (int kind = 0; kind <= MRV2::Kind::kLastCreatable; ++kind) {
    MRV2::Element* element = core->Create(kind, 0);
    EXPECT_EQ(element != nullptr, made.count(kind) == 1) << kind;
    if (element) element->Destroy();
  }
  auto* app = MRV2::KindCastAs<MRV2::SystemApp>(core->GetInstance(MRV2::Kind::SystemApp));
  ASSERT_NE(app, nullptr);
  ASSERT_NE(app->GetUserAppFolder(), nullptr);
  EXPECT_EQ(std::string(app->GetUserAppFolder()), std::string(std::getenv("XDG_DATA_HOME")) + "/Marevo2011/");
  core->Release();
  MRV2::BindCore(nullptr);
}

}  // namespace
