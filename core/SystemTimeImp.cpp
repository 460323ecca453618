/*
 * Takes UTC snapshots and turns them into milliseconds of the day: 01:02:03.004 gives 3723004.
 */
#include "core/SystemTimeImp.h"

#include "core/Core.h"

namespace MRV2 {

SystemTimeImp::SystemTimeImp(Core* core) : ElementBase(core) { Update(); }

int SystemTimeImp::Init() {
  Update();
  return 0;
}

int SystemTimeImp::Destroy() {
  // Done before the base call, so that the Core does not keep a pointer to a destroyed object.
  if (mCore && mCore->GetInstance(Kind::SystemTime) == this) mCore->SetInstance(Kind::SystemTime, nullptr);
  return ElementBase::Destroy();
}

void* SystemTimeImp::GetInterface(int id) {
  return id == InterfaceId::IntegerDayTime ? static_cast<IntegerDayTime*>(this) : nullptr;
}

void SystemTimeImp::Update() { Platform::GetSystemTime(&mTime); }

int SystemTimeImp::GetValue() {
  return ((mTime.hour * 60 + mTime.minute) * 60 + mTime.second) * 1000 + mTime.milliseconds;
}

}  // namespace MRV2
