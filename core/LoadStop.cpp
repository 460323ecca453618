#include "core/LoadStop.h"

#include "core/LoadBudget.h"
#include "platform/Http.h"
#include "platform/Interrupt.h"

namespace MRV2 {

LoadStop::LoadStop() : mBudget(LoadBudget::Current()) {
  if (!mBudget) mSignal = Platform::Http::ThreadStopSignal();
}

bool LoadStop::Raised() const {
  if (mRaised) return true;
  if (mBudget)
    mRaised = mBudget->Stopped();
  else
    mRaised = (mSignal && mSignal->load(std::memory_order_relaxed)) || Platform::StopRequested();
  return mRaised;
}

}  // namespace MRV2
