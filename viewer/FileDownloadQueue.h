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
  /// With progress folding on, event 2 is not told for every report: see
  /// SetProgressFolding.
  using Listener = void (*)(int event, int a, int b, Element* c, void* userData);

  /// Most items the queue holds after dropping the finished ones: pages and
  /// scenes can ask for files far faster than they arrive, and every item
  /// waiting holds memory.
  static constexpr int kMaxItems = 16384;
  /// Drops the finished items at the front, appends item and starts the
  /// first waiting one when the downloader is free. 0; 1 without an item or when the queue
  /// holds kMaxItems (the item is not queued). Any thread.
  virtual int Add(DownloadItem* item) = 0;
  /// Cancels the running job. 0.
  virtual int Cancel() = 0;
  /// Sets (null: clears) the listener. Engine thread.
  virtual int SetListener(Listener listener, void* userData) = 0;
  /// The number of items held (waiting, running or finished). Any thread.
  virtual int GetItemCount() = 0;
  /// True while a load is under way: an item waits or runs, or the worker
  /// is still handing a finished one over (telling its end, loading what it
  /// brought and giving that to the engine window, which serves it from its
  /// message queue). Once false, what the hand-overs posted to the engine
  /// window may still wait there. Any thread.
  virtual bool IsLoading() = 0;
  /// Progress folding, off until turned on. Off, every progress report is
  /// told (event 2). On, a report is told only when no probe of the same
  /// download is out and none of it was told in the last few milliseconds;
  /// the probe told last stays out until the listener hands it back with
  /// TakeProgress, and the reports meanwhile make no probe and only keep
  /// their fraction: TakeProgress gives the latest, and a fraction kept back
  /// with no probe out is told before the download's end (events 3 to 5).
  /// A listener that turns it on hands back every progress probe it gets,
  /// handled or let go; changing the listener or turning folding off
  /// forgets the probe out. 0. Any thread.
  virtual int SetProgressFolding(bool on) = 0;
  /// Hands back the progress probe told last with folding on, so that the
  /// next report of its download is told again. True when probe was that
  /// one: *fraction (when not null) then gets the latest fraction reported
  /// for its download. False for any other probe (nothing changes). Any
  /// thread.
  virtual bool TakeProgress(Element* probe, float* fraction) = 0;
};

}  // namespace MRV2
