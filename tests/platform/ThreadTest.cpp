/*
 * Runs thread slots, events and clocks against real threads and real sleeps, so the time limits
 * are deliberately wide.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/Thread.h"

using namespace Platform;

TEST(PlatformThread, SlotsArePerThread) {
  int slot = TlsAlloc();
  ASSERT_GE(slot, 0);
  int mine = 1;
  TlsSetValue(slot, &mine);
  // Starts non-null, so a null afterwards proves that the other thread read its own empty slot.
  void* seen = &mine;
  std::thread([&] { seen = TlsGetValue(slot); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_EQ(TlsGetValue(-1), nullptr);
  // Valid slots end at kTlsSlotCount - 1, which makes the count itself the first index refused.
  EXPECT_FALSE(TlsSetValue(kTlsSlotCount, &mine));
}

TEST(PlatformThread, EventsWakeAndTimeOut) {
  Event automatic;
  EXPECT_FALSE(automatic.Wait(20));
  std::thread setter([&] {
    Sleep(10);
    automatic.Set();
  });
  EXPECT_TRUE(automatic.Wait(5000));
  setter.join();
  EXPECT_FALSE(automatic.Wait(0));  // automatic reset let one waiter through

  // Created already signalled; a successful wait leaves a manual event set until Reset.
  Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
}

TEST(PlatformThread, Clocks) {
  uint32_t before = TimeGetTime();
  Sleep(15);
  uint32_t elapsed = TimeGetTime() - before;  // unsigned difference survives the wrap
  EXPECT_GE(elapsed, 14u);
  EXPECT_LT(elapsed, 5000u);
  SystemTimeValue now{};
  GetSystemTime(&now);
  EXPECT_GE(now.year, 2024);
  EXPECT_LE(now.dayOfWeek, 6);
  EXPECT_LE(now.milliseconds, 999);
}
