#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "viewer/FileDownloadQueue.h"

namespace MRV2 {

class ElementContainer;
class FileDownloader;

/// The download queue: items in an ElementContainer guarded by the
/// process-wide DownloadQueueLock; the listener under a lock of its own so
/// the engine thread may change it while the worker reports; the folded
/// progress (the probe out and the latest fraction) under a third, which
/// is never held while calling out.
class FileDownloadQueueImp final : public ElementBase<FileDownloadQueue> {
public:
  /// With folding on, the least time between two progress probes of one
  /// job (a probe still out holds the next one back anyway).
  static constexpr std::chrono::milliseconds kProgressSpacing{10};

  explicit FileDownloadQueueImp(Core* core) : ElementBase(core) {}
  /// Makes the container; 1 when it cannot.
  int Init() override;
  /// Clears the listener, releases the items and the container. 0.
  int Destroy() override;
  int GetKind() override { return Kind::FileDownloadQueue; }

  int Add(DownloadItem* item) override;
  int Cancel() override;
  int SetListener(Listener listener, void* userData) override;
  int GetItemCount() override;
  bool IsLoading() override;
  int SetProgressFolding(bool on) override;
  bool TakeProgress(Element* probe, float* fraction) override;

  /// Hands the first unfinished item to the Core's downloader. 0 when one
  /// was accepted (listener event 1); 1 when none waits or the downloader
  /// refused. Any thread.
  int StartNextDownload(bool force);

private:
  ~FileDownloadQueueImp() override = default;
  static void OnDownloaderEvent(int code, intptr_t a, intptr_t b, void* userData);
  void HandleDownloaderEvent(int code, intptr_t a, intptr_t b);
  /// A progress report of the running job (worker thread). With folding
  /// on it is kept while a probe of this job is out or one was told less
  /// than kProgressSpacing ago (unless last); else it is told in a new
  /// probe.
  void ReportProgress(float fraction, bool last);
  /// At the end of a job: tells its latest fraction when it was kept back
  /// by the spacing alone.
  void FlushProgress();
  /// Forgets the probe out, if any (released outside the lock).
  void DropProgressProbe();
  /// Passes c on to the listener; false when there is none (c is then
  /// released).
  bool Tell(int event, Element* c);
  FileDownloader* Downloader();

  ElementContainer* mItems = nullptr;
  /// Finished items the worker is still handing over: counted before the
  /// item is marked finished, until its load was handed over.
  std::atomic<int> mHandingOver{0};
  std::mutex mListenerLock;
  Listener mListener = nullptr;
  void* mListenerData = nullptr;
  std::mutex mProgressLock;
  bool mFoldProgress = false;
  /// Numbers the jobs the worker started, so that a report of one job is
  /// never folded into another's probe.
  uint32_t mJob = 0;
  /// The progress probe out (a reference of its own), its job and the
  /// latest fraction reported for that job.
  Element* mProgressProbe = nullptr;
  uint32_t mProgressJob = 0;
  float mLatestFraction = 0;
  /// The job and time of the last probe told, and whether a report of that
  /// job was kept back since (with no probe of it out), and its fraction.
  uint32_t mToldJob = 0;
  std::chrono::steady_clock::time_point mToldAt;
  bool mKeptBack = false;
  float mKeptFraction = 0;
};

}  // namespace MRV2
