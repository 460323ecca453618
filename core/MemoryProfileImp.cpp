/*
 * Destroy drops the name and unregisters the profile before the base class finishes; the identity
 * check leaves another profile's registration in place.
 */
#include "core/MemoryProfileImp.h"

#include "core/Core.h"
#include "core/String.h"

namespace MRV2 {

int MemoryProfileImp::Destroy() {
  ReleaseAndClear(mName);
  if (mCore && mCore->GetInstance(Kind::MemoryProfile) == this) mCore->SetInstance(Kind::MemoryProfile, nullptr);
  return ElementBase::Destroy();
}

const char* MemoryProfileImp::GetName() { return mName ? mName->GetText() : nullptr; }

int MemoryProfileImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

}  // namespace MRV2
