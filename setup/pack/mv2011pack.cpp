// mv2011pack: packs the plug-in library and the control library into the
// installer's archive, under the entry names the installer extracts.
//
// Usage: mv2011pack ARCHIVE PLUGIN-LIBRARY CONTROL-LIBRARY
// The archive is made under a hidden name beside ARCHIVE and put in place
// only once both libraries are in it: a failure leaves ARCHIVE as it was (a
// missing one missing). ARCHIVE naming one of the libraries is bad usage.
// Exits 0 on success, 1 with a one-line message on failure, 2 on bad usage.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/Archive.h"
#include "core/Core.h"
#include "setup/InstallerNames.h"

namespace {

namespace fs = std::filesystem;

std::string Absolute(const char* path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? std::string(path) : absolute.lexically_normal().string();
}

/// The hidden name beside path the archive is made under.
std::string WorkPath(const std::string& path) {
  const fs::path target(path);
  return (target.parent_path() / ("." + target.filename().string() + ".mv2011pack")).string();
}

/// Packs both libraries into work; 0, or 1 after printing why.
int PackInto(MRV2::Core* core, const std::string& work, const char* out, const char* plugin, const char* control) {
  MRV2::Ref<MRV2::Archive> archive(MRV2::KindCastAs<MRV2::Archive>(core->Create(MRV2::Kind::Archive, 0)));
  if (!archive) return 1;
  archive->SetMode(MRV2::Archive::Write);
  if (archive->Open(work.c_str()) != 0) {
    std::fprintf(stderr, "mv2011pack: cannot write %s\n", out);
    return 1;
  }
  const char* sources[] = {plugin, control};
  const char* entries[] = {MRV2::Setup::kPluginEntry, MRV2::Setup::kControlEntry};
  for (int i = 0; i < 2; ++i) {
    if (archive->AddFile(Absolute(sources[i]).c_str(), entries[i]) != 0) {
      std::fprintf(stderr, "mv2011pack: cannot pack %s\n", sources[i]);
      archive->Close();
      return 1;
    }
  }
  if (archive->Close() != 0) {
    std::fprintf(stderr, "mv2011pack: cannot finish %s\n", out);
    return 1;
  }
  return 0;
}

int Pack(MRV2::Core* core, const char* out, const char* plugin, const char* control) {
  const std::string target = Absolute(out);
  const std::string work = WorkPath(target);
  std::error_code error;
  int result = PackInto(core, work, out, plugin, control);
  if (result == 0) {
    fs::rename(work, target, error);
    if (error) {
      std::fprintf(stderr, "mv2011pack: cannot write %s: %s\n", out, error.message().c_str());
      result = 1;
    }
  }
  if (result != 0) fs::remove(work, error);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mv2011pack ARCHIVE PLUGIN-LIBRARY CONTROL-LIBRARY\n");
    return 2;
  }
  for (int i = 2; i < 4; ++i) {
    std::error_code same;
    if (fs::equivalent(argv[1], argv[i], same)) {
      std::fprintf(stderr, "mv2011pack: ARCHIVE %s would write over the library %s\n", argv[1], argv[i]);
      return 2;
    }
  }
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) {
    std::fprintf(stderr, "mv2011pack: the engine cannot start\n");
    return 1;
  }
  int result = Pack(core, argv[1], argv[2], argv[3]);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
}
