#pragma once

#include <cstdint>
#include <mutex>

#include "viewer/FileDownloadQueue.h"

namespace MRV2 {

class ElementContainer;
class FileDownloader;

/// The download queue: items in an ElementContainer guarded by the
/// process-wide DownloadQueueLock; the listener under a lock of its own so
/// the engine thread may change it while the worker reports.
class FileDownloadQueueImp final : public ElementBase<FileDownloadQueue> {
public:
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

  /// Hands the first unfinished item to the Core's downloader. 0 when one
  /// was accepted (listener event 1); 1 when none waits or the downloader
  /// refused. Any thread.
  int StartNextDownload(bool force);

private:
  ~FileDownloadQueueImp() override = default;
  static void OnDownloaderEvent(int code, intptr_t a, intptr_t b, void* userData);
  void HandleDownloaderEvent(int code, intptr_t a, intptr_t b);
  void Tell(int event, Element* c);
  FileDownloader* Downloader();

  ElementContainer* mItems = nullptr;
  std::mutex mListenerLock;
  Listener mListener = nullptr;
  void* mListenerData = nullptr;
};

}  // namespace MRV2
