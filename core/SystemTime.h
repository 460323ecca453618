#pragma once

#include "core/Element.h"

namespace MRV2 {

/// Milliseconds since midnight UTC of a time snapshot (interface id 26).
class IntegerDayTime {
public:
  static constexpr int kInterfaceId = 26;
  virtual ~IntegerDayTime() = default;
  /// ((hour x 60 + minute) x 60 + second) x 1000 + milliseconds.
  virtual int GetValue() = 0;
};

/// A snapshot of the current UTC date and time (kind 12; also made for
/// kind 0). Getters read the snapshot of the last Update; setters have no
/// effect. Belongs to the thread that updates it.
class SystemTime : public Element {
public:
  static constexpr int kKind = Kind::SystemTime;
  /// Takes the current UTC time into the snapshot.
  virtual void Update() = 0;
  virtual int GetYear() = 0;
  virtual void SetYear(int) = 0;
  virtual int GetMonth() = 0;
  virtual void SetMonth(int) = 0;
  virtual int GetDay() = 0;
  virtual void SetDay(int) = 0;
  virtual int GetHour() = 0;
  virtual void SetHour(int) = 0;
  virtual int GetMinute() = 0;
  virtual void SetMinute(int) = 0;
  virtual int GetSecond() = 0;
  virtual void SetSecond(int) = 0;
  virtual int GetMilliseconds() = 0;
  virtual void SetMilliseconds(int) = 0;
};

}  // namespace MRV2
