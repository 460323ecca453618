#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Http.h"
#include "platform/MessageQueue.h"
#include "platform/Thread.h"
#include "platform/ThreadStop.h"
#include "viewer/FileDownloader.h"

namespace MRV2 {

class FileFunc;
class Stream;

/// The download worker. The held item, its callback and the busy flag are
/// kept under one mutex, so the worker clearing busy and the engine thread
/// requesting a job never let go of the same item twice; the other flags
/// are atomic.
class FileDownloaderImp final : public ElementBase<FileDownloader> {
public:
  /// Size of the blocks a job copies.
  static constexpr int kBlockSize = 1000;
  /// Most bytes a job gathers before it writes them to its file.
  static constexpr int kWriteSize = 64 * 1024;

  explicit FileDownloaderImp(Core* core) : ElementBase(core) {}
  /// Gets the FileFunc; 1 when it cannot.
  int Init() override;
  /// Stops the thread, releases the held item and the FileFunc. 0.
  int Destroy() override;
  int GetKind() override { return Kind::FileDownloader; }

  int Start() override;
  int Stop() override;
  int Request(DownloadItem* item, Callback callback, void* userData, bool force) override;
  int Cancel() override;
  bool IsCancelled() override { return mCancel.load(); }
  std::string GetLastErrorText() override;
  bool IsBusy() override;
  void SetBusy(bool busy) override;
  DownloadItem* GetItem() override;
  void HandBack(Element* element) override;

  /// The name the worker's wake-up event is given: "mrv:download:" with
  /// the process id and the downloader's number in hexadecimal.
  static std::string EventName(uint32_t processId, uint32_t number);
  /// The name of this downloader's event; empty before Start.
  const std::string& GetEventName() const { return mEventName; }

private:
  ~FileDownloaderImp() override = default;
  void ThreadMain();
  void RunDownloadJob();
  /// Copies input to output in blocks: 5 complete, 3 failed, 4 cancelled.
  int CopyDownload(Stream* input, Stream* output);
  /// Passes the callback on unless the downloader is being stopped.
  void Report(int code, intptr_t a, intptr_t b);
  /// Raises the held job's abort signal.
  void RaiseAbort();
  /// Lets go of what HandBack took over; the worker is not running.
  void ReleaseHandedBack();

  Core* mOwnerCore = nullptr;
  FileFunc* mFiles = nullptr;
  Element* mQueue = nullptr;  // kept alive while the thread runs
  std::unique_ptr<Platform::Event> mEvent;
  std::string mEventName;
  /// The host's "baseurl" when the held item was requested: its stream
  /// may read local files of that page's folder. Under mHeldLock.
  std::string mPageBaseUrl;
  std::thread mThread;
  std::mutex mHeldLock;
  DownloadItem* mItem = nullptr;
  Callback mCallback = nullptr;
  void* mUserData = nullptr;
  bool mBusy = false;
  /// Raised to end the held item's job at once: its open or read fails
  /// within a tenth of a second. A new one for each job. Under mHeldLock.
  Platform::Http::AbortSignal mAbort;
  /// The worker thread's stop signal (Platform::ThreadStopScope):
  /// made by Start, raised by Stop, so that a load under way on the worker
  /// ends at once (LoadBudget).
  Platform::AbortSignal mStopSignal;
  /// The worker thread's queue, for refusing its sends when it is
  /// stopped. Under mHeldLock.
  std::shared_ptr<Platform::ThreadQueue> mWorkerQueue;
  /// Why the last job failed; under mHeldLock.
  std::string mLastError;
  /// Engine elements the worker could not hand to the engine window, one
  /// reference each, let go once the worker was joined. Under mHeldLock.
  std::vector<Element*> mHandedBack;
  std::atomic<bool> mQuit{false};
  std::atomic<bool> mCancel{false};
  std::atomic<bool> mExited{false};
  std::atomic<bool> mRunning{false};
};

}  // namespace MRV2
