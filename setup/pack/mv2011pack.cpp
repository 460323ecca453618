// mv2011pack: packs the plug-in library and the control library into the
// installer's archive, under the entry names the installer extracts.
//
// Usage: mv2011pack ARCHIVE PLUGIN-LIBRARY CONTROL-LIBRARY
// Exits 0 on success, 1 with a one-line message on failure, 2 on bad usage.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/Archive.h"
#include "core/Core.h"
#include "setup/InstallerNames.h"

namespace {

std::string Absolute(const char* path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string(path) : absolute.lexically_normal().string();
}

int Pack(MRV2::Core* core, const char* out, const char* plugin, const char* control) {
  MRV2::Ref<MRV2::Archive> archive(MRV2::KindCastAs<MRV2::Archive>(core->Create(MRV2::Kind::Archive, 0)));
  if (!archive) return 1;
  archive->SetMode(MRV2::Archive::Write);
  if (archive->Open(Absolute(out).c_str()) != 0) {
    std::fprintf(stderr, "mv2011pack: cannot write %s\n", out);
    return 1;
  }
  const char* sources[] = {plugin, control};
  const char* entries[] = {MRV2::Setup::kPluginEntry, MRV2::Setup::kControlEntry};
  for (int i = 0; i < 2; ++i) {
    if (archive->AddFile(Absolute(sources[i]).c_str(), entries[i]) != 0) {
      std::fprintf(stderr, "mv2011pack: cannot pack %s\n", sources[i]);
      return 1;
    }
  }
  if (archive->Close() != 0) {
    std::fprintf(stderr, "mv2011pack: cannot finish %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mv2011pack ARCHIVE PLUGIN-LIBRARY CONTROL-LIBRARY\n");
    return 2;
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
