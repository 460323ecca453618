/*
 * Checks that the SystemTime element turns its snapshot into milliseconds since midnight, ignores
 * its setters, and disappears from the core's instances once released.
 */
#include <gtest/gtest.h>

#include "core/SystemTimeImp.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::ScopedCore;

TEST(SystemTime, SnapshotAndDayTime) {
  ScopedCore core;
  Ref<SystemTime> time(static_cast<SystemTime*>(core->Create(Kind::SystemTime, 0)));
  EXPECT_GE(time->GetYear(), 2024);
  EXPECT_GE(time->GetMonth(), 1);
  EXPECT_LE(time->GetMonth(), 12);
  auto* imp = static_cast<SystemTimeImp*>(time.get());
  auto* dayTime = InterfaceOf<IntegerDayTime>(time.get());
  ASSERT_NE(dayTime, nullptr);

  struct Case {
    uint16_t h, m, s, ms;
    // 1:02:03.004 is 3600000 + 120000 + 3000 + 4 = 3723004.
    int value;
  } cases[] = {{23, 59, 59, 999, 24 * 60 * 60 * 1000 - 1}, {0, 0, 0, 0, 0}, {1, 2, 3, 4, 3723004}};
  for (const auto& c : cases) {
    imp->SetSnapshot({2011, 5, 0, 1, c.h, c.m, c.s, c.ms});
    EXPECT_EQ(dayTime->GetValue(), c.value);
  }
  // The snapshot still holds the last case, hour 1, so the 5 must not show up.
  time->SetHour(5);
  EXPECT_EQ(time->GetHour(), 1);  // setters change nothing
}

TEST(SystemTime, InstanceEntryClearedOnDestroy) {
  ScopedCore core;
  Element* time = AcquireInstance(core.get(), Kind::SystemTime, 0);
  EXPECT_EQ(core->GetInstance(Kind::SystemTime), time);
  time->Release();
  EXPECT_EQ(core->GetInstance(Kind::SystemTime), nullptr);
}
