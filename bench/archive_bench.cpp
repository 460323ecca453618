// Archive throughput: packing entries into an archive file and unpacking
// them again, next to zlib's own compress2 (level 9) and uncompress on the
// same data, to show what the archive layer costs on top of the codec.
// Bytes processed are content bytes, so the rates compare directly (MB/s).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/Core.h"
#include "core/Stream.h"

using namespace MRV2;

namespace {

// 32 entries of 256 KiB are 8 MiB of content per iteration.
constexpr int kEntries = 32;
constexpr size_t kEntrySize = 256 * 1024;

// Content like a scene file's: text records, float arrays with structure,
// and some data zlib cannot shrink (already packed images).
std::vector<std::string> MakeEntries() {
  std::vector<std::string> entries;
  // A fixed seed makes the data the same in every run. It must not be zero: the shifts and
  // exclusive ors in next would then return zero forever.
  uint32_t state = 12345;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  static const char* kWords[] = {"node", "mesh", "material", "texture", "camera", "light", "position", "normal"};
  for (int e = 0; e < kEntries; ++e) {
    std::string data;
    data.reserve(kEntrySize);
    while (data.size() < kEntrySize) {
      // The entry number picks the content: of every four entries two are text, one is floats and
      // one is bytes. The generator's state carries over, so entries of one kind still differ.
      switch (e % 4) {
        case 0:
        case 1:
          data += kWords[next() % 8];
          data += ' ';
          data += std::to_string(next() % 1000);
          data += '\n';
          break;
        case 2: {
          // Multiples of 1/64 from 0 to just under 64, so the low mantissa bits are zero and the
          // data has a pattern to compress.
          float value = static_cast<float>(next() % 4096) / 64.0f;
          data.append(reinterpret_cast<const char*>(&value), sizeof value);
          break;
        }
        default:
          data += static_cast<char>(next() >> 24);
          break;
      }
    }
    // The last text record can run past the target. The cut matters because unpacking expects
    // exactly kEntrySize bytes from each entry.
    data.resize(kEntrySize);
    entries.push_back(std::move(data));
  }
  return entries;
}

// One shared copy, so the archive and zlib benchmarks work on the same bytes.
const std::vector<std::string>& Entries() {
  static const std::vector<std::string> entries = MakeEntries();
  return entries;
}

int64_t TotalBytes() { return static_cast<int64_t>(kEntries) * static_cast<int64_t>(kEntrySize); }

// Holds the Core and a temporary folder for one benchmark. Archives made through it must be gone
// before it is, as they are elements of its Core.
struct Fixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  std::string folder;
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mrv-archive-bench-XXXXXX").string();
    // mkdtemp writes the generated name into pattern itself; folder stays empty when it fails, and
    // the destructor then removes nothing.
    if (mkdtemp(pattern.data())) folder = pattern;
  }
  ~Fixture() {
    std::error_code error;
    // The overload with an error code reports failure without throwing, which a destructor needs.
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
    core->Release();
    BindCore(nullptr);
  }
  Ref<Archive> MakeArchive(int mode) {
    Ref<Archive> archive(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
    archive->SetMode(mode);
    return archive;
  }
  // Entries are written one at a time: create, write in full, close, then the next. Closing the
  // archive counts too, so a failure there also makes the result false.
  bool Pack(const std::string& path) {
    Ref<Archive> archive = MakeArchive(Archive::Write);
    if (archive->Open(path.c_str()) != 0) return false;
    for (int i = 0; i < kEntries; ++i) {
      Stream* stream = archive->CreateEntry(("entry" + std::to_string(i)).c_str());
      const std::string& data = Entries()[static_cast<size_t>(i)];
      if (!stream || stream->Write(data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
        return false;
      if (archive->CloseWriteEntry() != 0) return false;
    }
    return archive->Close() == 0;
  }
};

void BM_ArchivePack(benchmark::State& state) {
  Fixture f;
  std::string path = f.folder + "/pack.mrv";
  for (auto _ : state) {
    if (!f.Pack(path)) state.SkipWithError("packing failed");
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
  // Read after the loop, when the last Pack has closed the file.
  state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_ArchivePack)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress2(benchmark::State& state) {
  // compressBound gives the worst-case size, so data that cannot shrink still fits.
  std::vector<unsigned char> out(compressBound(kEntrySize));
  size_t packed = 0;
  for (auto _ : state) {
    // Reset in each iteration so that the counter reports one pass over the entries, comparable
    // with archive_bytes.
    packed = 0;
    for (const std::string& data : Entries()) {
      // Capacity on the way in, packed size on the way out, so it must be set again for each call.
      uLongf length = out.size();
      compress2(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
      packed += length;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
  state.counters["packed_bytes"] = static_cast<double>(packed);
}
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);

void BM_ArchiveUnpack(benchmark::State& state) {
  Fixture f;
  std::string path = f.folder + "/unpack.mrv";
  // Packing happens before the timed loop; an iteration covers making the archive object, opening,
  // reading and closing.
  if (!f.Pack(path)) state.SkipWithError("packing failed");
  std::vector<char> buffer(kEntrySize);
  for (auto _ : state) {
    Ref<Archive> archive = f.MakeArchive(Archive::Read);
    if (archive->Open(path.c_str()) != 0) state.SkipWithError("opening failed");
    for (int i = 0; i < kEntries; ++i) {
      Stream* stream = archive->OpenEntry(("entry" + std::to_string(i)).c_str());
      // A short read counts as failure, since every entry holds exactly kEntrySize bytes.
      if (!stream || stream->Read(buffer.data(), static_cast<int>(kEntrySize)) != static_cast<int>(kEntrySize)) {
        state.SkipWithError("unpacking failed");
        break;
      }
      archive->CloseReadEntry();
    }
    archive->Close();
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_ArchiveUnpack)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state) {
  std::vector<std::vector<unsigned char>> packed;
  for (const std::string& data : Entries()) {
    std::vector<unsigned char> out(compressBound(data.size()));
    uLongf length = out.size();
    compress2(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    // Trims the worst-case buffer to the bytes really produced, which is the input length
    // uncompress is given below.
    out.resize(length);
    packed.push_back(std::move(out));
  }
  std::vector<unsigned char> buffer(kEntrySize);
  for (auto _ : state) {
    for (const auto& piece : packed) {
      // Reset for each piece, as uncompress takes the capacity here and overwrites it with the
      // size it wrote.
      uLongf length = buffer.size();
      uncompress(buffer.data(), &length, piece.data(), piece.size());
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace
