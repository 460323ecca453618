/*
 * Serves date and time fields from one stored snapshot, so several getters called between two
 * updates agree on the same moment. The constructor already fills it, and Init and Update replace
 * it.
 */
#pragma once

#include "core/SystemTime.h"
#include "platform/Thread.h"

namespace MRV2 {

class SystemTimeImp final : public ElementBase<SystemTime>, public IntegerDayTime {
public:
  explicit SystemTimeImp(Core* core);

  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::SystemTime; }
  // IntegerDayTime is a second base, so its pointer may differ from the object's: cast the result
  // back to IntegerDayTime only. Other ids give null.
  void* GetInterface(int id) override;

  void Update() override;
  int GetYear() override { return mTime.year; }
  void SetYear(int) override {}
  int GetMonth() override { return mTime.month; }
  void SetMonth(int) override {}
  int GetDay() override { return mTime.day; }
  void SetDay(int) override {}
  int GetHour() override { return mTime.hour; }
  void SetHour(int) override {}
  int GetMinute() override { return mTime.minute; }
  void SetMinute(int) override {}
  int GetSecond() override { return mTime.second; }
  void SetSecond(int) override {}
  int GetMilliseconds() override { return mTime.milliseconds; }
  void SetMilliseconds(int) override {}

  int GetValue() override;

  /// Replaces the snapshot (tests use it to reach fixed times).
  void SetSnapshot(const Platform::SystemTimeValue& value) { mTime = value; }

private:
  Platform::SystemTimeValue mTime{};
};

}  // namespace MRV2
