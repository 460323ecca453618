/*
 * Chooses its stop source once, at construction, and then polls only that one. The first raised
 * reading is latched, so later calls return it without asking again.
 */
#include "core/LoadStop.h"

#include "core/LoadBudget.h"
#include "platform/Interrupt.h"
#include "platform/ThreadStop.h"

namespace MRV2 {

LoadStop::LoadStop() : mBudget(LoadBudget::Current()) {
  if (!mBudget) mSignal = Platform::ThreadStopSignal();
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
