#pragma once

#include <cstdint>
#include <string>

#include "core/Element.h"

namespace MRV2 {

class DownloadItem;

/// The download worker (kind 132, a per-Core singleton): runs the download
/// queue's jobs on a thread of its own.
class FileDownloader : public Element {
public:
  static constexpr int kKind = Kind::FileDownloader;
  /// Job callback codes: 1 started (a the InetFile element), 2 progress (a
  /// bytes so far, b the total or 0 when unknown), 3 error, 4 cancelled,
  /// 5 complete (also when the local file was there already). Runs on the
  /// worker thread.
  using Callback = void (*)(int code, intptr_t a, intptr_t b, void* userData);

  /// Starts the worker thread. 0; 1 when it runs already or cannot start.
  /// Engine thread.
  virtual int Start() = 0;
  /// Stops the worker thread and waits for it, ending the running job at
  /// once (its network wait included, and the load of a finished item's
  /// scene, which ends as cancelled); no callback is made from then on,
  /// and the worker's sends to other threads' windows fail at once (so it
  /// never waits on the thread that waits for it). 0. Engine thread.
  virtual int Stop() = 0;
  /// Hands item to the worker: 1 without a thread, or when force is false
  /// and the worker is busy; else the item is held (referenced, the one held
  /// before released), made busy and its job started. 0. Any thread.
  virtual int Request(DownloadItem* item, Callback callback, void* userData, bool force) = 0;
  /// Ends the running job at once (its network wait included): it reports
  /// 4 and leaves no partial file. 0. Any thread.
  virtual int Cancel() = 0;
  virtual bool IsCancelled() = 0;
  /// Why the last job failed, as its stream said (for an HTTP job the HTTP
  /// layer's text, "The server did not answer in time" and the like);
  /// empty while a job runs and after one that did not fail. Any thread.
  virtual std::string GetLastErrorText() = 0;
  virtual bool IsBusy() = 0;
  /// Clearing busy also lets go of the held item. Any thread.
  virtual void SetBusy(bool busy) = 0;
  /// The held item, no reference; null when none. Worker thread.
  virtual DownloadItem* GetItem() = 0;
  /// Takes over a reference to an element of the engine thread's that the
  /// worker holds and could not hand to the engine window (it is gone, or
  /// the downloader is being stopped): the worker never lets such an
  /// element go itself. Stop lets it go once the worker was joined, on the
  /// thread that stops it; a downloader that ends does as well. Null is
  /// ignored. Any thread.
  virtual void HandBack(Element* element) = 0;
};

}  // namespace MRV2
