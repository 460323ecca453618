// mrvfuzzseeds FOLDER: writes the seed corpus of every fuzz target into
// FOLDER/TARGET/, one file per seed, made by the builders the tests use.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/FuzzSeeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mrvfuzzseeds FOLDER\n");
    return 2;
  }
  MRV2Test::PrivateRoot();  // private HOME, TMPDIR and XDG folders
  MRV2Test::SceneCore core;
  const std::filesystem::path out(argv[1]);
  int written = 0;
  for (const MRV2Test::FuzzSeed& seed : MRV2Test::BuildFuzzSeeds(core.get())) {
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
