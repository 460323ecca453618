// mrvfuzzseeds FOLDER [SCENE...]: writes the seed corpus of every fuzz
// target into FOLDER/TARGET/, one file per seed, made by the builders the
// tests use. Each SCENE file (the scene tool's sample, say) joins the
// scene_file and archive seeds as it is and with its entries stored.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSeeds.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mrvfuzzseeds FOLDER [SCENE...]\n");
    return 2;
  }
  MRV2Test::PrivateRoot();  // private HOME, TMPDIR and XDG folders
  MRV2Test::SceneCore core;
  const std::filesystem::path out(argv[1]);
  int written = 0;
  std::vector<MRV2Test::FuzzSeed> seeds = MRV2Test::BuildFuzzSeeds(core.get());
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path scene(argv[i]);
    const MRV2Test::Bytes packed = MRV2Test::FileBytes(scene);
    const MRV2Test::Bytes stored = MRV2Test::StoredCopy(core.get(), scene);
    if (packed.empty() || stored.empty()) {
      std::fprintf(stderr, "mrvfuzzseeds: cannot read the archive %s\n", argv[i]);
      return 1;
    }
    for (const char* target : {"scene_file", "archive"}) {
      seeds.push_back({target, scene.filename().string(), packed});
      seeds.push_back({target, "stored-" + scene.filename().string(), stored});
    }
  }
  for (const MRV2Test::FuzzSeed& seed : seeds) {
    std::error_code ec;
    std::filesystem::create_directories(out / seed.target, ec);
    std::ofstream file(out / seed.target / seed.name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!file) {
      std::fprintf(stderr, "mrvfuzzseeds: cannot write %s\n", (out / seed.target / seed.name).c_str());
      return 1;
    }
    ++written;
  }
  std::printf("mrvfuzzseeds: %d seeds in %s\n", written, out.c_str());
  return written ? 0 : 1;
}
