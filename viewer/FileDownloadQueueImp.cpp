#include "viewer/FileDownloadQueueImp.h"

#include "core/Core.h"
#include "core/CriticalSection.h"
#include "core/ElementContainer.h"
#include "core/InformationProbe.h"
#include "core/Iterator.h"
#include "core/SystemApp.h"
#include "viewer/DownloadItem.h"
#include "viewer/FileDownloader.h"

namespace MRV2 {

int FileDownloadQueueImp::Init() {
  mItems = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mItems) return 1;
  mItems->AddRef();
  return 0;
}

int FileDownloadQueueImp::Destroy() {
  SetListener(nullptr, nullptr);
  SetProgressFolding(false);
  {
    ScopedLock lock(&DownloadQueueLock);
    ReleaseAndClear(mItems);
  }
  if (mCore->GetInstance(Kind::FileDownloadQueue) == this) mCore->SetInstance(Kind::FileDownloadQueue, nullptr);
  return ElementBase::Destroy();
}

FileDownloader* FileDownloadQueueImp::Downloader() {
  return KindCastAs<FileDownloader>(mCore->GetInstance(Kind::FileDownloader));
}

namespace {

bool Finished(Iterator* it) {
  auto* held = KindCastAs<DownloadItem>(static_cast<Element*>(it->GetCurrent()));
  return held && held->GetState() == 4;
}

/// Removes the finished items at the front of the list and leaves it at the
/// first item that is not. The one downloader finishes items in list order,
/// so the finished ones are found there: adding and starting items costs no
/// walk of the whole queue.
void DropFinishedFront(Iterator* it) {
  it->First();
  while (!it->IsEnd() && Finished(it)) it->RemoveCurrent();
}

}  // namespace

int FileDownloadQueueImp::Add(DownloadItem* item) {
  if (!item) return 1;
  {
    ScopedLock lock(&DownloadQueueLock);
    Iterator* it = mItems ? mItems->GetIterator(IteratorType::Edit) : nullptr;
    if (!it) return 1;
    DropFinishedFront(it);
    const bool full = it->GetCount() >= kMaxItems;
    if (!full) it->Append(item);
    mItems->ReleaseIterator(&it);
    if (full) return 1;
  }
  StartNextDownload(false);
  return 0;
}

int FileDownloadQueueImp::Cancel() {
  if (FileDownloader* downloader = Downloader()) downloader->Cancel();
  return 0;
}

int FileDownloadQueueImp::SetListener(Listener listener, void* userData) {
  {
    std::lock_guard<std::mutex> lock(mListenerLock);
    mListener = listener;
    mListenerData = userData;
  }
  // A new listener never got the probe out: it would never come back.
  DropProgressProbe();
  return 0;
}

int FileDownloadQueueImp::SetProgressFolding(bool on) {
  {
    std::lock_guard<std::mutex> lock(mProgressLock);
    mFoldProgress = on;
  }
  if (!on) DropProgressProbe();
  return 0;
}

bool FileDownloadQueueImp::TakeProgress(Element* probe, float* fraction) {
  {
    std::lock_guard<std::mutex> lock(mProgressLock);
    if (!probe || probe != mProgressProbe) return false;
    if (fraction) *fraction = mLatestFraction;
    mProgressProbe = nullptr;
  }
  probe->Release();  // the queue's own reference; the caller holds another
  return true;
}

void FileDownloadQueueImp::DropProgressProbe() {
  Element* dropped = nullptr;
  {
    std::lock_guard<std::mutex> lock(mProgressLock);
    dropped = mProgressProbe;
    mProgressProbe = nullptr;
  }
  if (dropped) dropped->Release();
}

int FileDownloadQueueImp::GetItemCount() {
  ScopedLock lock(&DownloadQueueLock);
  Iterator* it = mItems ? mItems->GetIterator(IteratorType::Read) : nullptr;
  if (!it) return 0;
  int count = it->GetCount();
  mItems->ReleaseIterator(&it);
  return count;
}

bool FileDownloadQueueImp::IsLoading() {
  {
    ScopedLock lock(&DownloadQueueLock);
    Iterator* it = mItems ? mItems->GetIterator(IteratorType::Read) : nullptr;
    bool waiting = false;
    if (it) {
      for (it->First(); !it->IsEnd() && !waiting; it->Next()) waiting = !Finished(it);
      mItems->ReleaseIterator(&it);
    }
    if (waiting) return true;
  }
  // Read after the items: one seen finished was counted here first, and
  // stays counted until it was handed over.
  return mHandingOver.load() > 0;
}

bool FileDownloadQueueImp::Tell(int event, Element* c) {
  Listener listener = nullptr;
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(mListenerLock);
    listener = mListener;
    data = mListenerData;
  }
  if (listener) {
    listener(event, 0, 0, c, data);
    return true;
  }
  if (c) c->Release();  // what the receiver would have owned
  return false;
}

int FileDownloadQueueImp::StartNextDownload(bool force) {
  ScopedLock lock(&DownloadQueueLock);
  FileDownloader* downloader = Downloader();
  Iterator* it = mItems ? mItems->GetIterator(IteratorType::Edit) : nullptr;
  if (!it) return 1;
  DownloadItem* next = nullptr;
  for (DropFinishedFront(it); !it->IsEnd(); it->Next()) {
    auto* item = KindCastAs<DownloadItem>(static_cast<Element*>(it->GetCurrent()));
    if (item && item->GetState() != 4) {
      next = item;
      break;
    }
  }
  mItems->ReleaseIterator(&it);
  if (!next || !downloader || downloader->Request(next, &OnDownloaderEvent, this, force) != 0) return 1;
  Tell(1, nullptr);
  return 0;
}

void FileDownloadQueueImp::OnDownloaderEvent(int code, intptr_t a, intptr_t b, void* userData) {
  static_cast<FileDownloadQueueImp*>(userData)->HandleDownloaderEvent(code, a, b);
}

void FileDownloadQueueImp::HandleDownloaderEvent(int code, intptr_t a, intptr_t b) {
  if (code == 2) {
    double fraction = b != 0 ? static_cast<double>(a) / static_cast<double>(b) : static_cast<double>(a);
    if (fraction <= 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    ReportProgress(static_cast<float>(fraction), false);
    return;
  }
  if (code == 1) {
    std::lock_guard<std::mutex> lock(mProgressLock);
    ++mJob;
    return;
  }
  FileDownloader* downloader = Downloader();
  DownloadItem* item = downloader ? downloader->GetItem() : nullptr;
  if (code < 3 || code > 5) return;
  FlushProgress();
  if (item) {
    mHandingOver.fetch_add(1);
    item->SetState(4);
    item->AddRef();
    Tell(code == 3 ? 4 : code == 4 ? 5 : 3, item);
    if (auto* load = InterfaceOf<DownloadItemLoad>(item)) load->OnLoaded();
    mHandingOver.fetch_sub(1);
  }
  if (StartNextDownload(true) == 0) return;
  Tell(6, nullptr);
  auto* app = KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp));
  // The worker stays busy for about a second, so that an item added
  // meanwhile is picked up from here within 10 ms.
  for (int i = 0; i < 100; ++i) {
    if (downloader && downloader->IsCancelled()) break;
    if (app)
      app->WaitForMessages(10);
    else
      Platform::Sleep(10);
    if (StartNextDownload(true) == 0) return;
  }
  if (downloader) downloader->SetBusy(false);
}

void FileDownloadQueueImp::ReportProgress(float fraction, bool last) {
  const auto now = std::chrono::steady_clock::now();
  {
    // Most reports end here: a probe of this job is out, and whoever hands
    // it back reads this fraction; or one was told a moment ago, and the
    // next one told or the end of the job carries it.
    std::lock_guard<std::mutex> lock(mProgressLock);
    if (mFoldProgress) {
      if (mProgressProbe && mProgressJob == mJob) {
        mLatestFraction = fraction;
        return;
      }
      if (!last && mToldJob == mJob && now - mToldAt < kProgressSpacing) {
        mKeptFraction = fraction;
        mKeptBack = true;
        return;
      }
    }
  }
  FileDownloader* downloader = Downloader();
  DownloadItem* item = downloader ? downloader->GetItem() : nullptr;
  if (!item) return;
  auto* paths = InterfaceOf<DownloadPaths>(item);
  auto* probe = KindCastAs<InformationProbe>(mCore->Create(Kind::InformationProbe, 0));
  if (!probe) return;
  probe->SetTextCount(1);
  probe->SetText(0, paths ? paths->GetUrl() : nullptr);
  probe->SetFloatCount(1);
  probe->SetFloat(0, fraction);
  probe->AddRef();  // the receiver's
  {
    // Noted before it is told: the listener may hand it back at once. A
    // probe of another job still out (its message not handled yet) leaves
    // this one untracked.
    std::lock_guard<std::mutex> lock(mProgressLock);
    mToldJob = mJob;
    mToldAt = now;
    mKeptBack = false;
    if (mFoldProgress && !mProgressProbe) {
      probe->AddRef();
      mProgressProbe = probe;
      mProgressJob = mJob;
      mLatestFraction = fraction;
    }
  }
  if (!Tell(2, probe)) TakeProgress(probe, nullptr);
}

void FileDownloadQueueImp::FlushProgress() {
  float fraction = 0;
  {
    std::lock_guard<std::mutex> lock(mProgressLock);
    // A probe of this job still out gets the latest fraction when handed back.
    if (!mFoldProgress || !mKeptBack || mToldJob != mJob || (mProgressProbe && mProgressJob == mJob)) return;
    fraction = mKeptFraction;
    mKeptBack = false;  // told now, or lost with it: never carried to another job
  }
  ReportProgress(fraction, true);
}

}  // namespace MRV2
