// The thread rules of the core: the Core bound to each thread, one Core's
// reference count shared by several threads, and the process-wide locks.
// This program is also built and run under ThreadSanitizer (tools/test.sh,
// build/tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/BinaryStream.h"
#include "core/Core.h"
#include "core/CriticalSection.h"
#include "core/ElementContainerImp.h"
#include "core/EntryMode.h"
#include "core/FileFunc.h"
#include "core/PageMemory.h"
#include "core/Stream.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::ScopedCore;

TEST(CoreConcurrency, CurrentCoreIsBoundPerThread) {
  ScopedCore core;
  EXPECT_EQ(CurrentCore(), core.get());

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (CurrentCore() != nullptr) ++failures;  // nothing bound yet
      Core* own = StartCore(nullptr, nullptr, 0, nullptr);
      for (int n = 0; n < 1000; ++n)
        if (CurrentCore() != own) ++failures;
      own->Release();
      BindCore(nullptr);
      if (CurrentCore() != nullptr) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(CurrentCore(), core.get());
}

TEST(CoreConcurrency, CoreCountIsSharedAcrossThreads) {
  ScopedCore core;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 10000; ++n) {
        core->AddRef();
        core->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(core->GetRefCount(), 1);
}

namespace {
int LockedEarlyReturn(CriticalSection* section, bool leaveEarly) {
  ScopedLock lock(section);
  if (leaveEarly) return 1;
  return 0;
}
}  // namespace

TEST(CoreConcurrency, ScopedLockReleasesOnEarlyReturnAndIsReentrant) {
  CriticalSection section;
  EXPECT_EQ(LockedEarlyReturn(&section, true), 1);
  bool acquired = false;
  std::thread other([&] {
    ScopedLock lock(&section);
    acquired = true;
  });
  other.join();
  EXPECT_TRUE(acquired);

  ScopedLock outer(&section);
  ScopedLock inner(&section);  // the holding thread may take it again
  SUCCEED();
}

TEST(CoreConcurrency, ProcessWideLocksSerialise) {
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      ScopedLock lock(&UncompressLock);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

// Containers of every thread move the one array generation that per-frame
// walks check: it only grows, and edits made on other threads are counted.
TEST(CoreConcurrency, ContainerArrayGenerationCountsEveryThread) {
  const uint64_t start = ContainerArrayGeneration();
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    uint64_t last = ContainerArrayGeneration();
    while (!done.load()) {
      const uint64_t now = ContainerArrayGeneration();
      if (now < last) ++failures;
      last = now;
    }
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      Core* own = StartCore(nullptr, nullptr, 0, nullptr);
      auto* container = static_cast<ElementContainer*>(own->Create(Kind::ElementContainer, 0));
      container->AddRef();
      container->SetEntryMode(EntryMode::PlainIndex);
      for (int n = 0; n < 200; ++n) {
        {
          ScopedIterator it(container, IteratorType::Edit);
          if (it) it->Append(PlainContent(n));
        }
        void** data = nullptr;
        int count = 0;
        if (!ElementContainerImpOf(container)->PeekArray(&data, &count) || count != n + 1) ++failures;
      }
      container->Release();
      own->Release();
      BindCore(nullptr);
    });
  for (std::thread& t : threads) t.join();
  done = true;
  watcher.join();
  EXPECT_EQ(failures.load(), 0);
  // Each edit given back lets go of the array form peeked after the one
  // before it.
  EXPECT_GE(ContainerArrayGeneration() - start, 3u * 199u);
}

// Two loads in one engine: a download's output stream on its worker and a
// load or save on the engine thread each acquire and let go of the core's
// one file service, hundreds of times at once. Both get the one instance,
// and its count stays whole.
TEST(CoreConcurrency, TwoLoadsInOneEngineShareItsFileService) {
  ScopedCore core;
  FileFunc* before = AcquireInstanceAs<FileFunc>(core.get());
  ASSERT_NE(before, nullptr);
  const int count = before->GetRefCount();
  const std::string folder = MRV2Test::PrivateRoot() + "/";
  std::atomic<int> ready{0};
  FileFunc* seen[2] = {nullptr, nullptr};
  auto load = [&](int which) {
    BindCore(core.get());
    ++ready;
    while (ready.load() < 2) {
    }
    const std::string path = folder + "load-" + std::to_string(which) + ".bin";
    for (int n = 0; n < 200; ++n) {
      Ref<Element> made(core->Create(Kind::BinaryStream, 0));
      auto* binary = KindCastAs<BinaryStream>(made.get());
      auto* stream = InterfaceOf<Stream>(made.get());
      if (!binary || !stream) continue;
      binary->SetPath(path.c_str());
      stream->SetMode(n % 2 == 0 ? Stream::WriteOnly : Stream::ReadOnly);
      if (stream->Open() == 0) {
        if (n % 2 == 0) stream->Write("level", 5);
        stream->Close();
      }
    }
    seen[which] = AcquireInstanceAs<FileFunc>(core.get());
    BindCore(nullptr);
  };
  std::thread worker(load, 0), engine(load, 1);
  worker.join();
  engine.join();
  EXPECT_EQ(seen[0], before);
  EXPECT_EQ(seen[1], before);
  // The references taken before, and one for each thread.
  EXPECT_EQ(before->GetRefCount(), count + 2);
  for (FileFunc* held : seen)
    if (held) held->Release();
  before->Release();
}

// A page's memory total is charged by loads on the engine thread and the
// download worker at once, and by the images the engine thread decodes,
// and given back on either: what it holds never passes the total, and it
// ends empty.
TEST(CoreConcurrency, PageMemoryIsChargedAndGivenBackFromSeveralThreads) {
  auto page = std::make_shared<PageMemory>(1 << 20);
  std::atomic<int> overdrawn{0};
  std::atomic<int> loads{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      std::vector<PageMemory::Charge> kept;
      for (int n = 0; n < 2000; ++n) {
        // Odd threads decode images of a known size, even ones load files.
        PageMemory::Charge charge =
            i % 2 ? PageMemory::Reserve(page, 300000 + 100 * i) : PageMemory::ReserveLeft(page);
        if (page->Taken() > page->Total()) ++overdrawn;
        if (charge.Bytes() == 0) continue;
        ++loads;
        charge.Settle(std::min<int64_t>(charge.Bytes(), i % 2 ? charge.Bytes() : 1000 + 100 * i));
        kept.push_back(std::move(charge));
        // Files go, some soon, some later.
        if (kept.size() > static_cast<size_t>(2 + i)) kept.erase(kept.begin());
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(overdrawn, 0);
  EXPECT_GT(loads, 0);
  EXPECT_EQ(page->Taken(), 0);
  EXPECT_LE(page->Peak(), page->Total());
}
