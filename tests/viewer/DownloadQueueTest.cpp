// The download queue and its worker thread with a stand-in HTTP stream:
// cached files, order, the busy window after the queue ran empty, unknown
// sizes, cancelling, failures that leave no file, and the event name.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/InformationProbe.h"
#include "interfaces/DownloadModule.h"
#include "scene/Matrix.h"
#include "scene/Animatable.h"
#include "core/Iterator.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "core/SystemApp.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/viewer/FakeInetFile.h"
#include "tests/viewer/FakeSceneGraphUtil.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/DownloadItem.h"
#include "viewer/FileDownloadQueue.h"
#include "viewer/FileDownloaderImp.h"

using namespace MRV2;
using namespace ViewerTest;
namespace fs = std::filesystem;

namespace {

/// One listener event as the test sees it.
struct Heard {
  int event;
  std::string url;  // the probe's or the item's URL
  float fraction;   // progress only
  const Element* element;  // to tell probes apart; not a reference
};

/// Collects the queue's listener events from whichever thread reports.
class Recorder {
public:
  static void Listen(int event, int, int, Element* c, void* self) { static_cast<Recorder*>(self)->Note(event, c); }
  /// With a queue, each progress probe goes back to it as soon as heard.
  void HandBackTo(FileDownloadQueue* queue) { mHandBackTo = queue; }
  void Note(int event, Element* c) {
    Heard h{event, "", 0, c};
    if (auto* probe = KindCastAs<InformationProbe>(c)) {
      h.url = probe->GetText(0) ? probe->GetText(0) : "";
      h.fraction = probe->GetFloat(0);
      if (mHandBackTo) mHandBackTo->TakeProgress(c, nullptr);
    } else if (auto* paths = InterfaceOf<DownloadPaths>(c)) {
      h.url = paths->GetUrl() ? paths->GetUrl() : "";
    }
    if (c) c->Release();
    std::lock_guard<std::mutex> lock(mMutex);
    mHeard.push_back(h);
    mChanged.notify_all();
  }
  /// Waits (up to 10 s) until an event of that kind for url (any URL when
  /// empty) was heard; true when it was.
  bool WaitFor(int event, const std::string& url = "") {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return CountLocked(event, url) > 0; });
  }
  int Count(int event, const std::string& url = "") {
    std::lock_guard<std::mutex> lock(mMutex);
    return CountLocked(event, url);
  }
  std::vector<Heard> All() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeard;
  }
  /// The progress reports heard for url, in order.
  std::vector<Heard> Progress(const std::string& url) {
    std::vector<Heard> progress;
    for (const Heard& h : All())
      if (h.event == 2 && h.url == url) progress.push_back(h);
    return progress;
  }

private:
  int CountLocked(int event, const std::string& url) {
    int n = 0;
    for (const Heard& h : mHeard)
      if (h.event == event && (url.empty() || h.url == url)) ++n;
    return n;
  }
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Heard> mHeard;
  FileDownloadQueue* mHandBackTo = nullptr;  // set before the worker starts
};

struct DownloadQueue : ::testing::Test {
  DownloadQueue() {
    FakeServer::Get().Reset();
    core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    temp = app && app->GetTempFolder() ? app->GetTempFolder() : "";
    queue = AcquireInstanceAs<FileDownloadQueue>(core.get());
    downloader = static_cast<FileDownloaderImp*>(AcquireInstanceAs<FileDownloader>(core.get()));
    queue->SetListener(&Recorder::Listen, &recorder);
  }
  ~DownloadQueue() override {
    downloader->Stop();
    downloader->Release();
    queue->Release();
  }
  /// A type-0 item from url to the temporary folder's file name.
  Ref<DownloadItem> Item(const std::string& url, const std::string& name) {
    Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
    auto* paths = InterfaceOf<DownloadPaths>(item.get());
    paths->SetUrl(url.c_str());
    paths->SetLocalPath((temp + name).c_str());
    return item;
  }
  static std::string Body(size_t n) {
    std::string body(n, '\0');
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  /// No file of that name and no partial file beside it.
  bool NothingWritten(const std::string& name) {
    return !fs::exists(temp + name) && !fs::exists(temp + name + ".part");
  }

  ViewerCore core;
  std::string temp;
  FileDownloadQueue* queue = nullptr;
  FileDownloaderImp* downloader = nullptr;
  Recorder recorder;
};

}  // namespace

TEST_F(DownloadQueue, ADownloadIsCopiedWholeAndReportedInOrder) {
  FakeServer::Get().Put("http://h/a.bin", {Body(2500)});
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> item = Item("http://h/a.bin", "a.bin");
  queue->Add(item.get());
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/a.bin"));
  EXPECT_EQ(Read(temp + "a.bin"), Body(2500));
  EXPECT_FALSE(fs::exists(temp + "a.bin.part"));
  EXPECT_EQ(item->GetState(), 4);
  std::vector<float> fractions;
  for (const Heard& h : recorder.All())
    if (h.event == 2) fractions.push_back(h.fraction);
  // 1000, 2000, 2500 bytes of 2500, then the closing report.
  ASSERT_EQ(fractions.size(), 4u);
  EXPECT_FLOAT_EQ(fractions[0], 0.4f);
  EXPECT_FLOAT_EQ(fractions[1], 0.8f);
  EXPECT_FLOAT_EQ(fractions[2], 1.0f);
  EXPECT_EQ(recorder.Count(1), 1);  // told by Add, alongside the worker's first reports
  ASSERT_TRUE(recorder.WaitFor(6));
}

TEST_F(DownloadQueue, BodiesAroundTheWriteSizeReachTheFileWholeAndInOrder) {
  ASSERT_EQ(downloader->Start(), 0);
  const size_t sizes[] = {FileDownloaderImp::kWriteSize - 1000, FileDownloaderImp::kWriteSize,
                          FileDownloaderImp::kWriteSize + 1, 3 * FileDownloaderImp::kWriteSize + 777};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string body(size, '\0');
    uint32_t x = static_cast<uint32_t>(size);
    for (char& c : body) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    const std::string name = "w" + std::to_string(size) + ".bin";
    FakeServer::Get().Put("http://h/" + name, {body});
    Ref<DownloadItem> item = Item("http://h/" + name, name);
    queue->Add(item.get());
    ASSERT_TRUE(recorder.WaitFor(3, "http://h/" + name));
    EXPECT_EQ(Read(temp + name), body);
    EXPECT_FALSE(fs::exists(temp + name + ".part"));
  }
}

TEST_F(DownloadQueue, ACachedFileCompletesWithoutARequestOrProgress) {
  ASSERT_EQ(downloader->Start(), 0);
  std::ofstream(temp + "cached.mrv") << "already here";
  Ref<DownloadItem> item = Item("http://h/cached.mrv", "cached.mrv");
  queue->Add(item.get());
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/cached.mrv"));
  EXPECT_TRUE(FakeServer::Get().Opened().empty());
  EXPECT_EQ(recorder.Count(2), 0);
  EXPECT_EQ(Read(temp + "cached.mrv"), "already here");
}

TEST_F(DownloadQueue, ItemsAddedWhileOneRunsAreFetchedInTheOrderAdded) {
  FakeServer::Get().Put("http://h/slow", {Body(5000), false, false, -1, false, 20});
  for (const char* name : {"one", "two", "three"}) FakeServer::Get().Put(std::string("http://h/") + name, {Body(10)});
  ASSERT_EQ(downloader->Start(), 0);
  std::vector<Ref<DownloadItem>> items;
  items.push_back(Item("http://h/slow", "slow"));
  queue->Add(items.back().get());
  for (const char* name : {"one", "two", "three"}) {
    items.push_back(Item(std::string("http://h/") + name, name));
    queue->Add(items.back().get());
  }
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/three"));
  EXPECT_EQ(FakeServer::Get().Opened(),
            (std::vector<std::string>{"http://h/slow", "http://h/one", "http://h/two", "http://h/three"}));
}

TEST_F(DownloadQueue, AfterTheQueueRanEmptyTheWorkerStaysBusyForAboutASecond) {
  FakeServer::Get().Put("http://h/first", {Body(10)});
  FakeServer::Get().Put("http://h/second", {Body(10)});
  FakeServer::Get().Put("http://h/third", {Body(10)});
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> first = Item("http://h/first", "first");
  queue->Add(first.get());
  ASSERT_TRUE(recorder.WaitFor(6));
  EXPECT_TRUE(downloader->IsBusy());
  // Within the second the engine thread's request is refused: the worker
  // itself picks the item up.
  Ref<DownloadItem> second = Item("http://h/second", "second");
  queue->Add(second.get());
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/second"));
  // Once the worker is idle, Add starts the job at once, on this thread.
  const auto start = std::chrono::steady_clock::now();
  while (downloader->IsBusy() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(downloader->IsBusy());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  const int startedBefore = recorder.Count(1);
  Ref<DownloadItem> third = Item("http://h/third", "third");
  queue->Add(third.get());
  EXPECT_EQ(recorder.Count(1), startedBefore + 1);  // told before Add returned
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/third"));
}

TEST_F(DownloadQueue, ADownloadOfUnknownSizeReportsOneAfterItsFirstBlock) {
  FakeServer::Get().Put("http://h/u", {Body(1500), false, false, -1, true});
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> item = Item("http://h/u", "u");
  queue->Add(item.get());
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/u"));
  std::vector<float> fractions;
  for (const Heard& h : recorder.All())
    if (h.event == 2) fractions.push_back(h.fraction);
  ASSERT_FALSE(fractions.empty());
  EXPECT_FLOAT_EQ(fractions.front(), 1.0f);
  EXPECT_EQ(Read(temp + "u"), Body(1500));
}

// Folding on and the first probe never handed back: the 200 blocks after it
// make no probe; handing it back gives the last fraction, once.
TEST_F(DownloadQueue, WhileAProbeIsOutTheReportsOfItsDownloadAreFoldedIntoIt) {
  FakeServer::Get().Put("http://h/many", {Body(200500)});
  queue->SetProgressFolding(true);
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> item = Item("http://h/many", "many");
  queue->Add(item.get());
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/many"));
  const std::vector<Heard> progress = recorder.Progress("http://h/many");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_FLOAT_EQ(progress[0].fraction, 1000.0f / 200500.0f);
  float fraction = -1;
  EXPECT_TRUE(queue->TakeProgress(const_cast<Element*>(progress[0].element), &fraction));
  EXPECT_FLOAT_EQ(fraction, 1.0f);
  EXPECT_FALSE(queue->TakeProgress(const_cast<Element*>(progress[0].element), &fraction));
  EXPECT_EQ(Read(temp + "many"), Body(200500));
}

// Probes handed back at once: reports are told a few milliseconds apart at
// most, in order, and the download's last fraction is told before its end.
TEST_F(DownloadQueue, FoldedReportsAreSpacedAndTheLastFractionIsToldBeforeTheEnd) {
  FakeServer::Get().Put("http://h/spaced", {Body(300000)});
  recorder.HandBackTo(queue);
  queue->SetProgressFolding(true);
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> item = Item("http://h/spaced", "spaced");
  queue->Add(item.get());
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/spaced"));
  std::vector<float> told;
  bool beforeEnd = false;
  for (const Heard& h : recorder.All()) {
    if (h.event == 2) told.push_back(h.fraction);
    if (h.event == 3) beforeEnd = !told.empty() && told.back() == 1.0f;
  }
  ASSERT_GE(told.size(), 2u);
  EXPECT_LT(told.size(), 150u);  // of 301 reports
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_TRUE(beforeEnd);
}

// A probe of one download still out does not swallow the next download's
// reports, and handed back late it gives its own download's fraction (the
// first is cancelled short of the end).
TEST_F(DownloadQueue, AProbeOfAnEarlierDownloadDoesNotFoldTheNextOne) {
  FakeServer::Get().Put("http://h/first", {Body(100000), false, false, -1, false, 2});
  FakeServer::Get().Put("http://h/second", {Body(5500)});
  queue->SetProgressFolding(true);
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> first = Item("http://h/first", "first");
  Ref<DownloadItem> second = Item("http://h/second", "second");
  queue->Add(first.get());
  queue->Add(second.get());
  ASSERT_TRUE(recorder.WaitFor(2, "http://h/first"));
  queue->Cancel();
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/second"));
  const std::vector<Heard> firstProgress = recorder.Progress("http://h/first");
  const std::vector<Heard> secondProgress = recorder.Progress("http://h/second");
  ASSERT_EQ(firstProgress.size(), 1u);
  ASSERT_FALSE(secondProgress.empty());
  EXPECT_FLOAT_EQ(secondProgress.back().fraction, 1.0f);
  float fraction = -1;
  EXPECT_TRUE(queue->TakeProgress(const_cast<Element*>(firstProgress[0].element), &fraction));
  EXPECT_GE(fraction, firstProgress[0].fraction);
  EXPECT_LT(fraction, 1.0f);
}

// The worker marks an item finished while the engine thread adds another,
// reading the states of the items queued: the state is safe between the
// two threads. The worker is held just before it marks the item, in the
// listener that hears the download's last fraction (kept back, then told
// at its end), while this thread adds (a ThreadSanitizer test).
TEST_F(DownloadQueue, AnItemIsMarkedFinishedWhileTheEngineThreadAddsAnother) {
  FakeServer::Get().Put("http://h/marked", {Body(300000)});
  FakeServer::Get().Put("http://h/added", {Body(10)});
  struct Held {
    FileDownloadQueue* queue;
    std::atomic<bool> last{false};
  } held{queue};
  queue->SetListener(
      [](int event, int, int, Element* c, void* data) {
        auto* self = static_cast<Held*>(data);
        auto* probe = KindCastAs<InformationProbe>(c);
        if (event == 2 && probe) self->queue->TakeProgress(c, nullptr);
        if (event == 2 && probe && probe->GetFloat(0) == 1.0f && !self->last) {
          self->last = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (c) c->Release();
      },
      &held);
  queue->SetProgressFolding(true);
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> marked = Item("http://h/marked", "marked");
  Ref<DownloadItem> added = Item("http://h/added", "added");
  queue->Add(marked.get());
  const auto start = std::chrono::steady_clock::now();
  while (!held.last && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(held.last);
  queue->Add(added.get());
  while ((marked->GetState() != 4 || added->GetState() != 4) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(marked->GetState(), 4);
  EXPECT_EQ(added->GetState(), 4);
  EXPECT_EQ(Read(temp + "added"), Body(10));
  queue->SetListener(&Recorder::Listen, &recorder);
}

TEST_F(DownloadQueue, CancelEndsTheJobAfterItsBlockLeavesNoFileAndTheNextRuns) {
  FakeServer::Get().Put("http://h/long", {Body(100000), false, false, -1, false, 5});
  FakeServer::Get().Put("http://h/next", {Body(10)});
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> longItem = Item("http://h/long", "long");
  Ref<DownloadItem> next = Item("http://h/next", "next");
  queue->Add(longItem.get());
  queue->Add(next.get());
  ASSERT_TRUE(recorder.WaitFor(2, "http://h/long"));
  queue->Cancel();
  ASSERT_TRUE(recorder.WaitFor(5, "http://h/long"));
  EXPECT_EQ(recorder.Count(3, "http://h/long"), 0);
  EXPECT_LT(recorder.Count(2, "http://h/long"), 100);
  EXPECT_TRUE(NothingWritten("long"));
  ASSERT_TRUE(recorder.WaitFor(3, "http://h/next"));
  EXPECT_EQ(Read(temp + "next"), Body(10));
}

TEST_F(DownloadQueue, FailedDownloadsLeaveNoFile) {
  struct Case {
    const char* what;
    FakeResource resource;
    const char* name;
    bool opened;
    bool inPlace = false;  // the file the URL names, read where it lies
  };
  const Case cases[] = {
      {"the open fails", {Body(10), true}, "refused.bin", true},
      {"a read fails", {Body(3000), false, true}, "broken.bin", true},
      {"the body is shorter than announced", {Body(1500), false, false, 4000}, "short.bin", true},
      {"the name is the folder itself", {Body(10)}, "", false},
      {"the name is a dot", {Body(10)}, ".", false},
      {"the name is two dots", {Body(10)}, "..", false},
      {"a file read in place is gone", {Body(10)}, "gone.bin", false, true},
  };
  ASSERT_EQ(downloader->Start(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string url = std::string("http://h/") + c.what;
    FakeServer::Get().Put(url, c.resource);
    const size_t openedBefore = FakeServer::Get().Opened().size();
    Ref<DownloadItem> item = Item(url, c.name);
    item->SetReadInPlace(c.inPlace);
    queue->Add(item.get());
    ASSERT_TRUE(recorder.WaitFor(4, url));
    EXPECT_EQ(item->GetState(), 4);
    EXPECT_EQ(FakeServer::Get().Opened().size() > openedBefore, c.opened);
    if (*c.name && std::string(c.name) != "." && std::string(c.name) != "..") EXPECT_TRUE(NothingWritten(c.name));
  }
  EXPECT_TRUE(fs::is_directory(temp));
}

TEST_F(DownloadQueue, TheEventIsNamedAfterTheProcessAndTheDownloaderNumber) {
  EXPECT_EQ(FileDownloaderImp::EventName(500, 1), "mrv:download:1f4:1");
  EXPECT_EQ(downloader->GetEventName(), "");
  ASSERT_EQ(downloader->Start(), 0);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "mrv:download:%x:", Platform::GetCurrentProcessId());
  EXPECT_EQ(downloader->GetEventName().rfind(prefix, 0), 0u) << downloader->GetEventName();
  EXPECT_EQ(downloader->Start(), 1);  // already running
}

TEST_F(DownloadQueue, WithoutAThreadRequestsAreRefusedAndItemsWait) {
  Ref<DownloadItem> item = Item("http://h/x", "x");
  EXPECT_EQ(downloader->Request(item.get(), nullptr, nullptr, true), 1);
  queue->Add(item.get());
  EXPECT_EQ(item->GetState(), 0);
  EXPECT_EQ(queue->GetItemCount(), 1);
  EXPECT_EQ(recorder.Count(1), 0);
  EXPECT_TRUE(queue->IsLoading()) << "an item that waits is a load under way";
}

// A load is under way from the item's Add until the worker handed it over:
// the end of the last item, held here as the engine window holds the worker
// while it merges what came, still counts once the item is marked finished.
TEST_F(DownloadQueue, ALoadIsUnderWayUntilTheLastItemIsHandedOver) {
  FakeServer::Get().Put("http://h/a", {Body(10)});
  FakeServer::Get().Put("http://h/b", {Body(10)});
  struct Gate {
    Recorder* recorder = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool open = false;
  } gate;
  gate.recorder = &recorder;
  queue->SetListener(
      [](int event, int a, int b, Element* c, void* data) {
        auto* gate = static_cast<Gate*>(data);
        auto* paths = InterfaceOf<DownloadPaths>(c);
        if (event == 3 && paths && std::string(paths->GetUrl()) == "http://h/b") {
          std::unique_lock<std::mutex> lock(gate->mutex);
          gate->inside = true;
          gate->changed.notify_all();
          gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
        }
        Recorder::Listen(event, a, b, c, gate->recorder);
      },
      &gate);
  EXPECT_FALSE(queue->IsLoading());
  ASSERT_EQ(downloader->Start(), 0);
  Ref<DownloadItem> first = Item("http://h/a", "a");
  Ref<DownloadItem> last = Item("http://h/b", "b");
  queue->Add(first.get());
  queue->Add(last.get());
  EXPECT_TRUE(queue->IsLoading());
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.inside; }));
  }
  EXPECT_EQ(last->GetState(), 4);
  EXPECT_TRUE(queue->IsLoading()) << "the last item is still being handed over";
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
  }
  const auto start = std::chrono::steady_clock::now();
  while (queue->IsLoading() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(queue->IsLoading());
  EXPECT_EQ(recorder.Count(3, "http://h/a"), 1);
  EXPECT_EQ(recorder.Count(3, "http://h/b"), 1);
  queue->SetListener(&Recorder::Listen, &recorder);
}

// A page can ask for files far faster than they arrive: the queue holds at
// most kMaxItems and refuses more, keeping what it holds.
TEST_F(DownloadQueue, AFullQueueRefusesMoreItems) {
  std::vector<Ref<DownloadItem>> items;
  for (int i = 0; i < FileDownloadQueue::kMaxItems; ++i) {
    items.push_back(Item("http://h/x" + std::to_string(i), "x" + std::to_string(i)));
    ASSERT_EQ(queue->Add(items.back().get()), 0) << i;
  }
  Ref<DownloadItem> more = Item("http://h/more", "more");
  EXPECT_EQ(queue->Add(more.get()), 1);
  EXPECT_EQ(queue->GetItemCount(), FileDownloadQueue::kMaxItems);
  EXPECT_EQ(more->GetRefCount(), 1) << "the queue keeps no reference of a refused item";
}

namespace {

/// Ends each job as the queue does: clears busy, which lets the item go.
struct RaceContext {
  FileDownloader* downloader = nullptr;
  std::atomic<int> ended{0};
};

void EndJob(int code, intptr_t, intptr_t, void* data) {
  auto* context = static_cast<RaceContext*>(data);
  if (code < 3) return;
  context->ended.fetch_add(1);
  context->downloader->SetBusy(false);
}

}  // namespace

// Requests from this thread race the worker, which clears the busy flag and
// lets go of the held item at the end of each job; forced requests of no
// item drop the held one meanwhile. Each item is let go exactly once.
TEST(ViewerDownloadThreads, RequestsRaceTheWorker) {
  ViewerCore core;
  FakeServer::Get().Reset();
  core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string temp = app->GetTempFolder();
  constexpr int kItems = 30;
  for (int i = 0; i < kItems; ++i) FakeServer::Get().Put("http://h/" + std::to_string(i), {std::string(1500, 'x')});
  auto* downloader = AcquireInstanceAs<FileDownloader>(core.get());
  ASSERT_EQ(downloader->Start(), 0);
  RaceContext context;
  context.downloader = downloader;
  MRV2Test::LiveElements live;
  int accepted = 0;
  {
    std::vector<Ref<DownloadItem>> items;
    for (int i = 0; i < kItems; ++i) {
      Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
      auto* paths = InterfaceOf<DownloadPaths>(item.get());
      paths->SetUrl(("http://h/" + std::to_string(i)).c_str());
      paths->SetLocalPath((temp + "race" + std::to_string(i)).c_str());
      items.push_back(item);
    }
    for (int i = 0; i < kItems; ++i) {
      const auto start = std::chrono::steady_clock::now();
      while (downloader->Request(items[i].get(), &EndJob, &context, false) != 0 &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::yield();
      ++accepted;
      if (i % 3 == 0) downloader->Request(nullptr, &EndJob, &context, true);
    }
    const auto start = std::chrono::steady_clock::now();
    while (downloader->IsBusy() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(downloader->IsBusy());
  EXPECT_EQ(live.Delta(), 0);  // every item let go once, none twice
  downloader->Stop();
  EXPECT_EQ(accepted, kItems);
  EXPECT_GE(context.ended.load(), 1);
  downloader->Release();
}

namespace {

constexpr uint32_t kFromWorker = Platform::WM_APP + 39;
std::atomic<int> gServedFromWorker{0};

Platform::LRESULT CountingProc(Platform::HWND hwnd, uint32_t message, Platform::WPARAM wParam,
                               Platform::LPARAM lParam) {
  if (message == kFromWorker) return ++gServedFromWorker;
  return Platform::DefWindowProc(hwnd, message, wParam, lParam);
}

/// The job's callback sends to the stopping thread's window, as a finished
/// item hands itself to the engine window.
struct SendingJob {
  Platform::HWND target = 0;
  std::atomic<bool> sending{false};
  std::atomic<Platform::LRESULT> answer{-1};
  static void OnEvent(int code, intptr_t, intptr_t, void* data) {
    auto* job = static_cast<SendingJob*>(data);
    if (code != 1) return;
    job->sending = true;
    job->answer = Platform::SendMessage(job->target, kFromWorker, 0, 0);
  }
};

}  // namespace

// The thread that stops the downloader owns the window the worker is
// sending to, and does not serve it while it waits for the worker: Stop
// still returns, the send fails, and its handler never runs later. (Without
// that, the watchdog ends the wait by retiring the stopping thread's queue.)
TEST(ViewerDownloadThreads, StopReturnsWhileTheWorkerSendsToTheStoppingThread) {
  ViewerCore core;
  FakeServer::Get().Reset();
  core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
  FakeServer::Get().Put("http://h/level.mrv", {std::string(1500, 'x')});
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string local = std::string(app->GetTempFolder()) + "level.mrv";
  auto* downloader = AcquireInstanceAs<FileDownloader>(core.get());
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
  InterfaceOf<DownloadPaths>(item.get())->SetUrl("http://h/level.mrv");
  InterfaceOf<DownloadPaths>(item.get())->SetLocalPath(local.c_str());
  gServedFromWorker = 0;
  SendingJob job;
  std::atomic<uint32_t> engineId{0};
  std::atomic<bool> stopped{false};
  std::thread engine([&] {
    engineId = Platform::GetCurrentThreadId();
    Platform::WNDCLASSEX c;
    c.lpfnWndProc = &CountingProc;
    c.lpszClassName = "StoppingEngine";
    Platform::RegisterClassEx(&c);
    job.target = Platform::CreateWindowEx(0, "StoppingEngine", "", Platform::WS_POPUP, 0, 0, 1, 1, 0, 0, nullptr, nullptr);
    ASSERT_EQ(downloader->Start(), 0);
    ASSERT_EQ(downloader->Request(item.get(), &SendingJob::OnEvent, &job, false), 0);
    // Stop begins exactly when the worker sends (or is about to).
    while (!job.sending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    downloader->Stop();
    stopped = true;
    // The send taken back is not served by a later pump either.
    Platform::MSG msg;
    while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) Platform::DispatchMessage(&msg);
    Platform::DestroyWindow(job.target);
  });
  const auto start = std::chrono::steady_clock::now();
  while (!stopped && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool returned = stopped.load();
  if (!returned) {
    if (auto queue = Platform::FindThreadQueue(engineId)) queue->Retire();
  }
  engine.join();
  EXPECT_TRUE(returned) << "Stop waited for a worker that waited for it";
  EXPECT_EQ(job.answer.load(), 0);
  EXPECT_EQ(gServedFromWorker.load(), 0);
  downloader->Release();
}

// A node's content is loaded on the worker thread: there only the scene's
// bitmaps are collected; textures are made on the engine thread.
/// A download module that only gives the scenes it is handed a resource
/// handler, as the real one does.
class AttachingDownloads final : public ElementBase<DownloadModule> {
public:
  explicit AttachingDownloads(Core* core) : ElementBase(core) {}
  static Element* Make(Core* core) { return new AttachingDownloads(core); }
  int GetKind() override { return Kind::DownloadModule; }
  int Destroy() override {
    if (mCore->GetInstance(Kind::DownloadModule) == this) mCore->SetInstance(Kind::DownloadModule, nullptr);
    return ElementBase::Destroy();
  }
  bool Enqueue(DownloadItem*) override { return false; }
  int Cancel() override { return 0; }
  int ShowProgressBar(int) override { return 0; }
  int SetDownloadText(const char*) override { return 0; }
  int AttachScene(SceneGraph* scene) override {
    scene->SetBitmapRequestHandler(&Requested, 0);
    return 0;
  }
  int RequestContent(Node*) override { return 1; }
  static int Requested(intptr_t, Element*, const char*) { return 1; }
};

namespace {

// Gives core the scene kinds and an AttachingDownloads instance, returned
// (null when it cannot be made).
Element* WithAttachingDownloads(ViewerCore& core) {
  RegisterSceneKinds(core.Creators());
  core.Creators().Set(Kind::DownloadModule, &AttachingDownloads::Make);
  return AcquireInstance(core.get(), Kind::DownloadModule, 0);
}

// A file named name in core's temporary folder.
std::string TempPath(ViewerCore& core, const char* name) {
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  return std::string(app->GetTempFolder()) + name;
}

}  // namespace

// The worker loads a node's content while the engine thread swaps, runs
// and clears the shown scene, makes and lets go of scenes and lets the node
// go: the worker needs neither the scene nor the node, touches nothing of
// the shown scene, and the services both threads' scenes share keep their
// counts (a ThreadSanitizer test).
TEST(DownloadItem, NodeContentLoadsWhileTheSceneIsSwappedAndCleared) {
  ViewerCore core;
  Element* downloads = WithAttachingDownloads(core);
  ASSERT_NE(downloads, nullptr);
  const std::string file = TempPath(core, "raced.mrv");
  // Held throughout, so that the services every scene shares are made once,
  // before the threads.
  Ref<SceneGraph> keeper(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  {
    Ref<SceneGraph> content(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    content->SetSceneRoot(KindCastAs<Node>(content->CreateElement(Kind::Node, "Content")));
    content->SetSaveFileName(file.c_str());
    ASSERT_EQ(content->Save(), 0);
  }
  for (int round = 0; round < 20; ++round) {
    Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 3)));
    Ref<InformationProbe> probe(KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0)));
    probe->SetElementCount(2);
    {
      Ref<SceneGraph> shown(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
      core->SetInstance(Kind::SceneGraph, shown.get());
      probe->SetElement(0, shown->CreateElement(Kind::Node, "holder"));
    }
    item->SetRequester(probe.get());
    InterfaceOf<DownloadPaths>(item.get())->SetLocalPath(file.c_str());
    // The scenes shown in turn, each with a camera so that a frame of it
    // reads the groups the cache keeps.
    std::vector<Ref<SceneGraph>> next;
    for (int swap = 0; swap < 5; ++swap) {
      next.emplace_back(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
      SceneGraph* scene = next.back().get();
      auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "root"));
      scene->SetSceneRoot(root);
      auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "camera"));
      ASSERT_NE(camera, nullptr);
      camera->SetNode(root);
      scene->SetCurrentCamera(camera);
    }
    std::thread worker([&] { InterfaceOf<DownloadItemLoad>(item.get())->OnLoaded(); });
    // The engine thread replaces the scene, runs a frame of it, clears it
    // and makes and lets go of another meanwhile: every scene acquires the
    // same services.
    for (Ref<SceneGraph>& scene : next) {
      core->SetInstance(Kind::SceneGraph, scene.get());
      scene->Update();
      scene->CleanUp();
      // As when content loaded for a node is let go because the scene
      // already held a sub-scene of the same file.
      Ref<SceneGraph> spare(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    }
    core->SetInstance(Kind::SceneGraph, nullptr);
    worker.join();
    EXPECT_NE(KindCastAs<SceneGraph>(probe->GetElement(1)), nullptr);
    probe->SetElementCount(0);
  }
  downloads->Release();
}

// The worker loads scenes (each node made, linked and listed there, a
// scene no window takes let go there too) and node content while the
// engine thread moves nodes of the shown scene by setters and by writing
// frames in place through handed-out data and runs frames: neither
// thread's walk may read what the other makes, changes or destroys, and the
// shown scene's walks still follow every move (a ThreadSanitizer test).
TEST(DownloadItem, ScenesLoadWhileTheEngineMovesNodes) {
  ViewerCore core;
  Element* downloads = WithAttachingDownloads(core);
  ASSERT_NE(downloads, nullptr);
  const std::string file = TempPath(core, "moved.mrv");
  {
    Ref<SceneGraph> content(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    auto* top = KindCastAs<Node>(content->CreateElement(Kind::Node, "Content"));
    content->SetSceneRoot(top);
    for (int i = 0; i < 12; ++i) {
      auto* child = KindCastAs<Node>(content->CreateElement(Kind::Node, ("part" + std::to_string(i)).c_str()));
      child->SetParent(top);
      child->SetLocalPositionY(0, static_cast<float>(i));
    }
    content->SetSaveFileName(file.c_str());
    ASSERT_EQ(content->Save(), 0);
  }
  Ref<SceneGraph> shown(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  auto* root = KindCastAs<Node>(shown->CreateElement(Kind::Node, "root"));
  shown->SetSceneRoot(root);
  auto* camera = KindCastAs<Camera>(shown->CreateElement(Kind::Camera, "camera"));
  ASSERT_NE(camera, nullptr);
  camera->SetNode(root);
  shown->SetCurrentCamera(camera);
  std::vector<Node*> moved;
  for (int i = 0; i < 8; ++i) {
    moved.push_back(KindCastAs<Node>(shown->CreateElement(Kind::Node, ("moved" + std::to_string(i)).c_str())));
    moved.back()->SetParent(root);
    moved.back()->SetLocalPositionX(0, 0);
  }
  core->SetInstance(Kind::SceneGraph, shown.get());
  shown->Update();
  for (int round = 0; round < 10; ++round) {
    std::vector<Ref<DownloadItem>> items;
    Ref<InformationProbe> probe(KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0)));
    probe->SetElementCount(2);
    probe->SetElement(0, shown->CreateElement(Kind::Node, "holder"));
    for (int type : {1, 1, 1, 1, 3}) {
      items.emplace_back(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, type)));
      items.back()->SetRequester(probe.get());
      InterfaceOf<DownloadPaths>(items.back().get())->SetLocalPath(file.c_str());
    }
    std::atomic<bool> loaded{false};
    std::thread worker([&] {
      for (Ref<DownloadItem>& item : items) InterfaceOf<DownloadItemLoad>(item.get())->OnLoaded();
      loaded = true;
    });
    // A few rounds run whatever the worker's pace; most frames move nodes
    // by setters only, so that the walk takes the listed nodes.
    for (int step = 0; step < 4 || !loaded; ++step) {
      const float x = static_cast<float>(round * 100000 + step);
      moved[step % moved.size()]->SetLocalPositionX(0, x);
      Node* written = moved[(step + 1) % moved.size()];
      if (step % 8 == 0) {
        Iterator* it = InterfaceOf<Animatable>(written)->GetFrames(IteratorType::Read);
        it->First();
        float* data = static_cast<Matrix*>(static_cast<Element*>(it->GetCurrent()))->GetData();
        InterfaceOf<Animatable>(written)->ReleaseFrames(&it);
        data[13] = x;
      }
      shown->Update();
      float world[16];
      moved[step % moved.size()]->GetWorldMatrix(world);
      EXPECT_EQ(world[12], x);
      if (step % 8 == 0) {
        written->GetWorldMatrix(world);
        EXPECT_EQ(world[13], x);
      }
    }
    worker.join();
    EXPECT_NE(KindCastAs<SceneGraph>(probe->GetElement(1)), nullptr);
    probe->SetElementCount(0);
  }
  core->SetInstance(Kind::SceneGraph, nullptr);
  downloads->Release();
}

TEST(DownloadItem, NodeContentOnTheWorkerOnlyCollectsBitmaps) {
  ViewerCore core;
  RegisterSceneKinds(core.Creators());
  core.Creators().Set(Kind::SceneGraphUtil, &FakeSceneGraphUtil::Make);
  auto* util = static_cast<FakeSceneGraphUtil*>(AcquireInstanceAs<SceneGraphUtil>(core.get()));
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string file = std::string(app->GetTempFolder()) + "content.mrv";
  {
    Ref<SceneGraph> content(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    content->SetSceneRoot(KindCastAs<Node>(content->CreateElement(Kind::Node, "Content")));
    content->SetSaveFileName(file.c_str());
    ASSERT_EQ(content->Save(), 0);
  }
  Ref<SceneGraph> shown(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  core->SetInstance(Kind::SceneGraph, shown.get());
  auto* node = KindCastAs<Node>(shown->CreateElement(Kind::Node, "holder"));
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 3)));
  Ref<InformationProbe> probe(KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0)));
  probe->SetElementCount(2);
  probe->SetElement(0, node);
  item->SetRequester(probe.get());
  InterfaceOf<DownloadPaths>(item.get())->SetUrl("http://h/content.mrv");
  InterfaceOf<DownloadPaths>(item.get())->SetLocalPath(file.c_str());
  std::thread worker([&] { InterfaceOf<DownloadItemLoad>(item.get())->OnLoaded(); });
  worker.join();
  EXPECT_NE(KindCastAs<SceneGraph>(probe->GetElement(1)), nullptr);
  EXPECT_NE(std::find(util->calls.begin(), util->calls.end(), "CollectSceneBitmaps"), util->calls.end());
  EXPECT_EQ(std::find(util->calls.begin(), util->calls.end(), "UpdateSceneBitmaps"), util->calls.end());
  probe->SetElementCount(0);
  core->SetInstance(Kind::SceneGraph, nullptr);
  util->Release();
}
