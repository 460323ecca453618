// The stop that long work reads as it goes, such as an image decode
// between its rows: the stop of the load the calling thread runs, or, where
// it runs none (a page's image decoded on the engine thread), the thread's
// own stop signal and the program's stop request. Work that finds it
// raised ends as a cancelled load does, keeping nothing it made.
#pragma once

#include "platform/ThreadStop.h"

namespace MRV2 {

class LoadBudget;

/// The stops of the thread that made it, read by that thread only.
class LoadStop {
public:
  /// Takes the calling thread's stops: the budget of the load it runs
  /// (LoadBudget::Current), or else its stop signal
  /// (Platform::ThreadStopScope) and the program's stop request
  /// (Platform::StopRequested).
  LoadStop();
  LoadStop(const LoadStop&) = delete;
  LoadStop& operator=(const LoadStop&) = delete;

  /// True once a stop was read raised, and from then on. Within a load,
  /// the load is stopped with it (LoadBudget::Stopped): it fails as a
  /// cancelled one, not as one past its limits. The thread that made it.
  bool Raised() const;

private:
  LoadBudget* mBudget;
  /// The thread's stop signal, read outside a load; or null.
  Platform::AbortSignal mSignal;
  mutable bool mRaised = false;
};

}  // namespace MRV2
