// Memory that runs out while a scene file loads and its plans are built:
// the program's operator new is replaced so that one chosen allocation
// fails (std::bad_alloc, or null for the non-throwing forms). Whichever it
// is, the load ends as beyond its limits, or loads the plan exactly as it
// is; nothing aborts, and the next load in the same process gives the
// plan whole. A program of its own, so that the replaced allocator is
// this test's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "interfaces/BPlanTool.h"
#include "scene/SceneGraphImp.h"
#include "tests/plan/PlanSceneSupport.h"
#include "tools/SceneLoadFailure.h"

namespace {

// Allocations through operator new while counting (only the throwing forms
// with gThrowingOnly); the one numbered gFailAt (from 1) fails. Counting is
// off while gCounting is false.
std::atomic<bool> gCounting{false};
std::atomic<bool> gThrowingOnly{false};
std::atomic<long> gCount{0};
std::atomic<long> gFailAt{0};
std::atomic<long> gFailed{0};

bool Fails(bool throwing) {
  if (!gCounting.load(std::memory_order_relaxed) || (gThrowingOnly && !throwing)) return false;
  const long number = gCount.fetch_add(1) + 1;
  if (number != gFailAt.load()) return false;
  gFailed.fetch_add(1);
  return true;
}

void* Allocate(std::size_t size) { return std::malloc(size > 0 ? size : 1); }

}  // namespace

void* operator new(std::size_t size) {
  void* block = Fails(true) ? nullptr : Allocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) {
  void* block = Fails(true) ? nullptr : Allocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Fails(false) ? nullptr : Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Fails(false) ? nullptr : Allocate(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

using namespace MRV2;
using namespace MRV2Test;

namespace {

namespace fs = std::filesystem;

// Where two reports first differ: the line of each, or "" when they agree.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t line = 0, at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at])
    if (a[at++] == '\n') line = at;
  auto lineAt = [&](const std::string& text) { return text.substr(line, text.find('\n', line) - line); };
  return "\"" + lineAt(a) + "\" against \"" + lineAt(b) + "\"";
}

// A report with its node blocks in name order: a build that stopped part
// way and the next one keep what the first made, so the nodes may come in
// another order.
std::string NodesSorted(const std::string& report) {
  const size_t first = report.find("\nnode ");
  if (first == std::string::npos) return report;
  std::vector<std::string> blocks;
  for (size_t at = first + 1; at < report.size();) {
    size_t next = report.find("\nnode ", at);
    next = next == std::string::npos ? report.size() : next + 1;
    blocks.push_back(report.substr(at, next - at));
    at = next;
  }
  std::sort(blocks.begin(), blocks.end());
  std::string sorted = report.substr(0, first + 1);
  for (const std::string& block : blocks) sorted += block;
  return sorted;
}

struct Loaded {
  int result;
  std::string report;
  std::string failure;
};

// What is allocated while it lives is not reported as leaked: an element
// that a list could not take when memory ran out may be lost with it, which
// is not what these tests look for (and a shifted allocation count would
// make such losses come and go).
struct LeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
  LeaksIgnored() { __lsan_disable(); }
  ~LeaksIgnored() { __lsan_enable(); }
#endif
};

// Loads file into a fresh scene, with allocation failAt (0: none) failing.
Loaded Load(const fs::path& file, long failAt) {
  std::optional<LeaksIgnored> ignored;
  if (failAt > 0) ignored.emplace();
  PlanScene s;
  s.scene->SetFileName(file.c_str());
  gCount = 0;
  gFailAt = failAt;
  gCounting = true;
  const int result = s.scene->Load();
  gCounting = false;
  return {result, result == 0 ? s.Report(true) : std::string(),
          result == 0 ? std::string() : MrvTools::SceneLoadFailure(s.scene.get(), file.string())};
}

TEST(PlanOutOfMemory, AnAllocationThatFailsEndsTheLoadAsBeyondItsLimits) {
  const fs::path folder = fs::path(PrivateRoot()) / "plan-memory";
  fs::create_directories(folder);
  const fs::path file = folder / "grid.mrv";
  {
    PlanScene s;
    s.Script(GridPlanLines());
    ASSERT_NE(s.Tool(), nullptr);
    s.scene->SetSaveFileName(file.c_str());
    ASSERT_EQ(s.scene->Save(), 0);
  }
  const Loaded whole = Load(file, 0);
  ASSERT_EQ(whole.result, 0);
  ASSERT_NE(whole.report.find("room 0.9 room final 1"), std::string::npos) << whole.report;
  // Any allocation, or only those that throw when they fail (the elements
  // are made without throwing; containers, vectors and strings throw).
  for (const bool throwing : {false, true}) {
    gThrowingOnly = throwing;
    Load(file, 0);
    const long allocations = gCount;
    ASSERT_GT(allocations, 100) << "throwing " << throwing;
    // The first allocations, then every part of the load: the record, the
    // loading passes and, most of them, the plan's build.
    std::vector<long> failing = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};
    for (long at = 100; at < allocations * 9 / 10; at += allocations / 30) failing.push_back(at);
    int beyond = 0;
    for (long at : failing) {
      gFailed = 0;
      const Loaded loaded = Load(file, at);
      ASSERT_EQ(gFailed, 1) << "allocation " << at << ", throwing " << throwing;
      if (loaded.result != 0) {
        EXPECT_EQ(loaded.failure, file.string() + ": beyond the load limits")
            << "allocation " << at << ", throwing " << throwing;
        ++beyond;
      } else {
        EXPECT_EQ(FirstDifference(loaded.report, whole.report), "")
            << "allocation " << at << ", throwing " << throwing << ": a load that succeeds lost nothing";
      }
      const Loaded next = Load(file, 0);
      EXPECT_EQ(next.result, 0) << "after allocation " << at << ", throwing " << throwing;
      EXPECT_EQ(FirstDifference(next.report, whole.report), "")
          << "after allocation " << at << ", throwing " << throwing;
    }
    EXPECT_GT(beyond, static_cast<int>(failing.size()) / 2) << "throwing " << throwing;
  }
  gThrowingOnly = false;
}

// A build outside a load (a page's "Build") that runs out of memory stops
// and fails its command with the reason; the next build makes the plan
// whole.
TEST(PlanOutOfMemory, ABuildThatRunsOutOfMemoryFailsItsCommand) {
  PlanScene s;
  s.Script(GridPlanLines());
  std::string error;
  ASSERT_EQ(s.Run("PlanTool('P').Build()", &error), 0) << error;
  const std::string whole = s.Report(true);
  gCount = 0;
  gFailAt = 0;
  gCounting = true;
  ASSERT_EQ(s.Run("PlanTool('P').Build()", &error), 0) << error;
  gCounting = false;
  const long allocations = gCount;
  for (long at = allocations / 4; at < allocations; at += allocations / 4) {
    gCount = 0;
    gFailAt = at;
    gCounting = true;
    int exec;
    {
      LeaksIgnored ignored;
      exec = s.Run("PlanTool('P').Build()", &error);
    }
    gCounting = false;
    if (exec != 0) EXPECT_NE(error.find("beyond the build limits"), std::string::npos) << error;
    ASSERT_EQ(s.Run("PlanTool('P').Build()", &error), 0) << error;
    EXPECT_EQ(FirstDifference(NodesSorted(s.Report(true)), NodesSorted(whole)), "") << "after allocation " << at;
  }
}

}  // namespace
