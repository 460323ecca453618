// The thread rules of the core: the Core bound to each thread, one Core's
// reference count shared by several threads, and the process-wide locks.
// This program is also built and run under ThreadSanitizer (tools/test.sh,
// build/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "core/CriticalSection.h"
#include "core/ElementContainerImp.h"
#include "core/EntryMode.h"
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
