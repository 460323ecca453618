// Several viewer instances unpack archive entries at the same time, each
// thread with its own Core and archive; only decompression is serialised,
// process-wide. This program is also built and run under ThreadSanitizer
// (tools/test.sh, build/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Archive.h"
#include "core/Stream.h"
#include "tests/core/ArchiveTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

TEST(ArchiveConcurrency, TwoThreadsUnpackEntriesAtTheSameTime) {
  std::string path = ScratchFolder("threads") + "/shared.mrv";
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 8; ++i)
    entries.emplace_back("e" + std::to_string(i), NoiseBytes(100000, static_cast<uint32_t>(i)) + std::string(100000, 'z'));
  {
    ScopedCore core;
    auto archive = Make<Archive>(core.get());
    archive->SetMode(Archive::Write);
    ASSERT_EQ(archive->Open(path.c_str()), 0);
    for (const auto& [name, content] : entries) {
      Stream* stream = archive->CreateEntry(name.c_str());
      ASSERT_NE(stream, nullptr);
      stream->Write(content.data(), static_cast<int>(content.size()));
      ASSERT_EQ(archive->CloseWriteEntry(), 0);
    }
    ASSERT_EQ(archive->Close(), 0);
  }
  std::atomic<int> mismatches{0};
  std::atomic<int> ready{0};
  auto work = [&] {
    ScopedCore core;  // every thread works with a Core of its own
    auto archive = Make<Archive>(core.get());
    archive->SetMode(Archive::Read);
    if (archive->Open(path.c_str()) != 0) mismatches++;
    ready++;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 10; ++round) {
      for (const auto& [name, content] : entries) {
        Stream* stream = archive->OpenEntry(name.c_str());
        if (!stream || ReadRest(stream) != content) mismatches++;
        archive->CloseReadEntry();
      }
    }
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}
