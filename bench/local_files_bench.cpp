// Local files at n and 4n in one run: reading a registry file, packing a
// folder of files into an archive and extracting an archive of empty
// entries. Each path runs at both sizes alternately; "ratio" is the time at
// 4n over the time at n, about 4 for work linear in the count (the aim is
// at most 5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/SideBySide.h"
#include "core/Archive.h"
#include "core/Core.h"
#include "core/Stream.h"
#include "platform/Registry.h"

using namespace MRV2;

namespace {

struct Scratch {
  std::string folder;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mrv-local-files-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) folder = pattern;
  }
  ~Scratch() {
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
};

void Report(benchmark::State& state, BenchRuns::Clock::duration large, BenchRuns::Clock::duration small) {
  const double seconds = std::chrono::duration<double>(small).count();
  state.counters["ratio"] = seconds > 0 ? std::chrono::duration<double>(large).count() / seconds : 0;
  state.counters["n_ms"] = seconds * 1000 / static_cast<double>(state.iterations());
  state.counters["4n_ms"] =
      std::chrono::duration<double>(large).count() * 1000 / static_cast<double>(state.iterations());
}

// A user registry file of count keys with one value each, in its own
// configuration folder; the folder.
std::string RegistryOf(const std::string& base, int count) {
  std::string config = base + "/config" + std::to_string(count);
  std::filesystem::create_directories(config + "/marevo/registry");
  std::ofstream out(config + "/marevo/registry/hkcu.reg");
  out << "Marevo registry 1\n";
  for (int i = 0; i < count; ++i) out << "\n[Software\\Bench\\Key" << i << "]\n\"Value\"=\"" << i << "\"\n";
  return config;
}

// Opens the last key of the store under config and reads its value: the
// whole file is read and every key entered.
void ReadLastKey(const std::string& config, int count) {
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  Platform::HKEY key{};
  const std::string path = "software\\bench\\key" + std::to_string(count - 1);
  if (Platform::RegOpenKey(Platform::HKEY_CURRENT_USER, path.c_str(), &key) != Platform::ERROR_SUCCESS) std::abort();
  unsigned char data[32];
  uint32_t size = sizeof data;
  if (Platform::RegQueryValueEx(key, "value", nullptr, data, &size) != Platform::ERROR_SUCCESS) std::abort();
  Platform::RegCloseKey(key);
}

void BM_RegistryFileKeys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Scratch scratch;
  const std::string small = RegistryOf(scratch.folder, n);
  const std::string large = RegistryOf(scratch.folder, 4 * n);
  auto [t4, t1] = BenchRuns::TimeAlternately(
      state, [&] { ReadLastKey(large, 4 * n); }, [&] { ReadLastKey(small, n); });
  Report(state, t4, t1);
}
BENCHMARK(BM_RegistryFileKeys)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A folder of count empty files.
std::string FolderOf(const std::string& base, int count) {
  std::string folder = base + "/files" + std::to_string(count);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const int fd = open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  return folder;
}

void Pack(Core* core, const std::string& folder, const std::string& target) {
  Ref<Archive> archive(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
  archive->SetMode(Archive::Write);
  if (archive->Open(target.c_str()) != 0 || archive->AddFolder((folder + "/").c_str()) != 0 || archive->Close() != 0)
    std::abort();
}

void BM_ArchivePackFiles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  {
    Scratch scratch;
    const std::string small = FolderOf(scratch.folder, n);
    const std::string large = FolderOf(scratch.folder, 4 * n);
    auto [t4, t1] = BenchRuns::TimeAlternately(
        state, [&] { Pack(core, large, scratch.folder + "/large.mrv"); },
        [&] { Pack(core, small, scratch.folder + "/small.mrv"); });
    Report(state, t4, t1);
  }
  core->Release();
  BindCore(nullptr);
}
BENCHMARK(BM_ArchivePackFiles)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(2);

// An archive of count empty entries.
std::string ArchiveOf(Core* core, const std::string& base, int count) {
  const std::string path = base + "/empty" + std::to_string(count) + ".mrv";
  Ref<Archive> archive(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
  archive->SetMode(Archive::Write);
  if (archive->Open(path.c_str()) != 0) std::abort();
  for (int i = 0; i < count; ++i) {
    const std::string name = "e" + std::to_string(i);
    if (!archive->CreateEntry(name.c_str()) || archive->CloseWriteEntry() != 0) std::abort();
  }
  if (archive->Close() != 0) std::abort();
  return path;
}

void Extract(Core* core, const std::string& file, const std::string& folder) {
  Ref<Archive> archive(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0 || archive->ExtractAll(folder.c_str(), nullptr) != 0) std::abort();
  archive->Close();
}

void BM_ArchiveExtractEmptyEntries(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  {
    Scratch scratch;
    const std::string small = ArchiveOf(core, scratch.folder, n);
    const std::string large = ArchiveOf(core, scratch.folder, 4 * n);
    int round = 0;
    auto [t4, t1] = BenchRuns::TimeAlternately(
        state, [&] { Extract(core, large, scratch.folder + "/large" + std::to_string(++round)); },
        [&] { Extract(core, small, scratch.folder + "/small" + std::to_string(round)); });
    Report(state, t4, t1);
  }
  core->Release();
  BindCore(nullptr);
}
BENCHMARK(BM_ArchiveExtractEmptyEntries)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
