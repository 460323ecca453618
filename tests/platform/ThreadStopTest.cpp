/*
 * Shows that a scope's stop signal is visible only on its own thread and that closing a nested
 * scope brings the enclosing signal back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "platform/ThreadStop.h"

using namespace Platform;

TEST(PlatformThreadStop, ScopesNestAndStayOnTheirThread) {
  auto outer = std::make_shared<std::atomic<bool>>(false);
  auto inner = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(ThreadStopSignal(), nullptr);
  {
    ThreadStopScope outerScope(outer);
    {
      ThreadStopScope innerScope(inner);
      EXPECT_EQ(ThreadStopSignal(), inner);
      // std::launch::async forces another thread; a deferred call would run here and see inner.
      EXPECT_EQ(std::async(std::launch::async, [] { return ThreadStopSignal(); }).get(), nullptr);
    }
    EXPECT_EQ(ThreadStopSignal(), outer);
  }
  EXPECT_EQ(ThreadStopSignal(), nullptr);
}
