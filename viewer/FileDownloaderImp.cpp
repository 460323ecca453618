#include "viewer/FileDownloaderImp.h"

#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "core/BinaryStream.h"
#include "core/Core.h"
#include "core/FileFunc.h"
#include "core/ModuleContainer.h"
#include "core/SafePath.h"
#include "core/Stream.h"
#include "viewer/DownloadItem.h"
#include "viewer/InetFile.h"

namespace MRV2 {

namespace {

/// Numbers the downloaders of the process, from 1.
std::atomic<uint32_t> gDownloaderCount{0};

/// The part of path after its last separator.
const char* LastComponent(const char* path) {
  const char* last = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  return last;
}

}  // namespace

std::string FileDownloaderImp::EventName(uint32_t processId, uint32_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "mrv:download:%x:%x", processId, number);
  return name;
}

int FileDownloaderImp::Init() {
  mOwnerCore = mCore;
  mFiles = AcquireInstanceAs<FileFunc>(mCore);
  return mFiles ? 0 : 1;
}

int FileDownloaderImp::Destroy() {
  Stop();
  SetBusy(false);
  ReleaseHandedBack();
  ReleaseAndClear(mFiles);
  if (mCore->GetInstance(Kind::FileDownloader) == this) mCore->SetInstance(Kind::FileDownloader, nullptr);
  return ElementBase::Destroy();
}

int FileDownloaderImp::Start() {
  if (mEvent) return 1;
  mEvent = std::make_unique<Platform::Event>(false, false);
  mEventName = EventName(Platform::GetCurrentProcessId(), ++gDownloaderCount);
  mQuit = false;
  mExited = false;
  mQueue = AcquireInstance(mCore, Kind::FileDownloadQueue, 0);
  mStopSignal = std::make_shared<std::atomic<bool>>(false);
  mOwnerCore->AddRef();  // the thread's, given back when it ends
  try {
    mThread = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    mOwnerCore->Release();
    ReleaseAndClear(mQueue);
    mEvent.reset();
    mEventName.clear();
    return 1;
  }
  mRunning = true;
  return 0;
}

int FileDownloaderImp::Stop() {
  mCancel = true;
  mQuit = true;
  RaiseAbort();
  // A scene the worker is loading reads this and ends as cancelled.
  if (mStopSignal) mStopSignal->store(true);
  if (!mRunning) return 0;
  // The worker may be sending to this very thread (a finished item hands
  // itself to the engine window), which does not serve it while it joins:
  // its sends fail from now on. The worker refuses them itself when it
  // starts after this.
  std::shared_ptr<Platform::ThreadQueue> worker;
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    worker = mWorkerQueue;
  }
  if (worker) worker->RefuseSends();
  if (!mExited) mEvent->Set();
  mThread.join();
  mRunning = false;
  mWorkerQueue.reset();
  // What the worker could not hand to the engine window goes here, on the
  // stopping thread, now that the worker is gone.
  ReleaseHandedBack();
  mOwnerCore->Release();
  ReleaseAndClear(mQueue);
  return 0;
}

void FileDownloaderImp::HandBack(Element* element) {
  if (!element) return;
  std::lock_guard<std::mutex> lock(mHeldLock);
  try {
    mHandedBack.push_back(element);
  } catch (const std::bad_alloc&) {
    // Kept for good rather than let go on the wrong thread: one element
    // stays behind when memory ran out.
  }
}

void FileDownloaderImp::ReleaseHandedBack() {
  std::vector<Element*> handedBack;
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    handedBack.swap(mHandedBack);
  }
  for (Element* element : handedBack) element->Release();
}

int FileDownloaderImp::Request(DownloadItem* item, Callback callback, void* userData, bool force) {
  if (!mRunning || mQuit) return 1;
  // The page's base URL as the host holds it now (read here, on the engine
  // thread, which owns the host): its folder may hold the local files the
  // job reads.
  std::string base = PageBaseUrl(mCore);
  DownloadItem* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    if (!force && mBusy) return 1;
    if (item) mPageBaseUrl.swap(base);
    if (item) item->AddRef();
    old = mItem;
    mItem = item;
    if (item) {
      mCallback = callback;
      mUserData = userData;
      mCancel = false;
      mAbort = std::make_shared<std::atomic<bool>>(false);
      mBusy = true;
      mEvent->Set();
    }
  }
  if (old) old->Release();
  return 0;
}

int FileDownloaderImp::Cancel() {
  mCancel = true;
  RaiseAbort();
  return 0;
}

void FileDownloaderImp::RaiseAbort() {
  std::lock_guard<std::mutex> lock(mHeldLock);
  if (mAbort) mAbort->store(true);
}

std::string FileDownloaderImp::GetLastErrorText() {
  std::lock_guard<std::mutex> lock(mHeldLock);
  return mLastError;
}

bool FileDownloaderImp::IsBusy() {
  std::lock_guard<std::mutex> lock(mHeldLock);
  return mBusy;
}

void FileDownloaderImp::SetBusy(bool busy) {
  DownloadItem* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    mBusy = busy;
    if (!busy) {
      old = mItem;
      mItem = nullptr;
    }
  }
  if (old) old->Release();
}

DownloadItem* FileDownloaderImp::GetItem() {
  std::lock_guard<std::mutex> lock(mHeldLock);
  return mItem;
}

void FileDownloaderImp::Report(int code, intptr_t a, intptr_t b) {
  if (mQuit) return;
  Callback callback = nullptr;
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    callback = mCallback;
    data = mUserData;
  }
  if (callback) callback(code, a, b, data);
}

void FileDownloaderImp::ThreadMain() {
  // The loads of finished items run here: Stop ends them part way.
  Platform::ThreadStopScope stopScope(mStopSignal);
  BindCore(mOwnerCore);
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    mWorkerQueue = Platform::CurrentThreadQueueShared();
    if (mQuit) mWorkerQueue->RefuseSends();
  }
  for (;;) {
    if (!mEvent->Wait(-1) || mQuit) break;
    RunDownloadJob();
    if (mQuit) break;
    if (GetItem()) mEvent->Set();  // a job requested meanwhile runs next
  }
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    mCallback = nullptr;
    mUserData = nullptr;
  }
  BindCore(nullptr);
  mExited = true;
}

void FileDownloaderImp::RunDownloadJob() {
  Ref<DownloadItem> item;
  std::string pageBaseUrl;
  Platform::Http::AbortSignal abort;
  {
    std::lock_guard<std::mutex> lock(mHeldLock);
    item = Ref<DownloadItem>(mItem);
    pageBaseUrl = mPageBaseUrl;
    abort = mAbort;
    mLastError.clear();
  }
  if (!abort) abort = std::make_shared<std::atomic<bool>>(false);
  auto* paths = InterfaceOf<DownloadPaths>(item.get());
  const char* url = paths ? paths->GetUrl() : nullptr;
  const char* local = paths ? paths->GetLocalPath() : nullptr;
  if (!url || !local) {
    SetBusy(false);
    return;
  }
  int result = 3;
  // The local file is named after the last part of the URL: a name that is
  // no plain file name fails before anything touches the disk.
  if (!IsSafeName(LastComponent(local))) {
    result = 3;
  } else if (mFiles->Exists(local) == 0) {
    result = 5;
  } else if (item->IsReadInPlace()) {
    // The file the URL names, gone since it was queued, fails: nothing is
    // written in its place or beside it.
    result = 3;
    std::lock_guard<std::mutex> lock(mHeldLock);
    mLastError = "the file is not there";
  } else {
    const std::string partial = std::string(local) + ".part";
    Ref<Element> inet(mCore->Create(Kind::InetFile, 0));
    Ref<Element> file(mCore->Create(Kind::BinaryStream, 0));
    auto* input = InterfaceOf<Stream>(inet.get());
    auto* output = InterfaceOf<Stream>(file.get());
    auto* remote = KindCastAs<InetFile>(inet.get());
    auto* binary = KindCastAs<BinaryStream>(file.get());
    if (input && output && remote && binary) {
      remote->SetUrl(url);
      remote->SetPageBaseUrl(pageBaseUrl.empty() ? nullptr : pageBaseUrl.c_str());
      remote->SetAbortSignal(abort);
      binary->SetPath(partial.c_str());
      Report(1, reinterpret_cast<intptr_t>(inet.get()), 0);
      output->SetMode(2);
      bool wrote = false;
      if (output->Open() == 0) {
        wrote = true;
        if (input->Open() == 0) {
          result = CopyDownload(input, output);
          input->Close();
        }
        output->Close();
      }
      // A job cancelled in its open or in a read ends as cancelled, not
      // failed.
      if (result != 5 && abort->load()) result = 4;
      if (result == 3) {
        // A status the server answered is the reason, whichever access
        // type the stream was at.
        const char* text = remote->GetLastErrorText();
        const int status = remote->GetFailedStatus();
        std::lock_guard<std::mutex> lock(mHeldLock);
        if (status != 0) mLastError = "HTTP error " + std::to_string(status);
        else mLastError = text && *text ? text : "the local file could not be written";
      }
      // Only a whole file takes the local name: whatever else was written
      // goes again.
      if (result == 5 && mFiles->Rename(partial.c_str(), local) != 0) result = mFiles->Exists(local) == 0 ? 5 : 3;
      if (wrote && result != 5) mFiles->Delete(partial.c_str());
      if (wrote && result == 5 && mFiles->Exists(partial.c_str()) == 0) mFiles->Delete(partial.c_str());
    }
  }
  Report(result, 0, 0);
}

int FileDownloaderImp::CopyDownload(Stream* input, Stream* output) {
  int size = 0;
  const int total = input->GetSize(&size) == 0 && size > 0 ? size : 0;
  // Blocks are read and reported one at a time but reach the file in
  // larger writes.
  std::unique_ptr<char[]> pending(new (std::nothrow) char[kWriteSize]);
  if (!pending) return 3;
  int held = 0;
  auto flush = [&] {
    const int wrote = held > 0 ? output->Write(pending.get(), held) : 0;
    const bool ok = wrote == held;
    held = 0;
    return ok;
  };
  int count = 0;
  while (!mCancel) {
    if (held + kBlockSize > kWriteSize && !flush()) return 3;
    const int got = input->Read(pending.get() + held, kBlockSize);
    const bool last = got < kBlockSize;
    if (got > 0) {
      held += got;
      count += got;
    }
    Report(2, count, total);
    const bool failed = input->GetError() != 0;
    if (failed || last) {
      if (!failed && !flush()) return 3;
      Report(2, total, total);
      if (failed) return 3;
      // A body shorter than the size the server announced is not whole.
      int announced = 0;
      if (input->GetSize(&announced) == 0 && announced > count) return 3;
      return 5;
    }
  }
  return 4;
}

}  // namespace MRV2
