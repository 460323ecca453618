#pragma once

#include "core/Element.h"

namespace MRV2 {

class DownloadItem;

/// The download items of one viewer instance in the order they were added
/// (kind 144, a per-Core singleton). It hands them one at a time to the
/// Core's FileDownloader and tells one listener how they go.
class FileDownloadQueue : public Element {
public:
  static constexpr int kKind = Kind::FileDownloadQueue;
  /// Listener events: 1 a job was handed to the downloader; 2 progress, c
  /// an InformationProbe (text 0 the URL, float 0 the fraction 0..1) owned
  /// by the receiver; 3 completed, 4 failed, 5 cancelled, c the item with
  /// one reference for the receiver; 6 the queue is empty. a and b are 0.
  using Listener = void (*)(int event, int a, int b, Element* c, void* userData);

  /// Drops finished items, appends item and starts the first waiting one
  /// when the downloader is free. 0; 1 without an item. Any thread.
  virtual int Add(DownloadItem* item) = 0;
  /// Cancels the running job. 0.
  virtual int Cancel() = 0;
  /// Sets (null: clears) the listener. Engine thread.
  virtual int SetListener(Listener listener, void* userData) = 0;
  /// The number of items held (waiting, running or finished). Any thread.
  virtual int GetItemCount() = 0;
};

}  // namespace MRV2
