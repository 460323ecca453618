// Downloads from servers that trickle, stall or never answer: every open
// and block ends by its deadline with the time-out text, after one
// attempt; Stop and Cancel end a job blocked in its open or its body at
// once, the server sees the hang-up, and no partial file is left.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/SystemApp.h"
#include "platform/http/Http.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/SlowServer.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/DownloadItem.h"
#include "viewer/FileDownloaderImp.h"
#include "viewer/InetFile.h"

namespace {

using namespace MRV2;
using MRV2Test::SlowServer;
namespace Http = Platform::Http;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far below what a trickle at a byte per 200 ms needs (200 s for one
// block, 12 s for a head), far above what a loaded machine adds to a
// one-second deadline.
constexpr auto kSoon = std::chrono::seconds(5);

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SlowDownloads : ::testing::Test {
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
  }
  void TearDown() override { Http::SetTimeout(60000); }

  ViewerTest::ViewerCore core;
};

TEST_F(SlowDownloads, EachSlowServerFailsByItsDeadlineAfterOneAttempt) {
  struct Case {
    const char* what;
    SlowServer::Mode mode;
    int64_t stallAfter;
    bool opens;  // the open succeeds and the first block fails
  } cases[] = {
      {"body trickle", SlowServer::Mode::Body, -1, true},
      {"body stall", SlowServer::Mode::Body, 3, true},
      {"head trickle", SlowServer::Mode::Head, -1, false},
      {"silent", SlowServer::Mode::Silent, -1, false},
  };
  Http::SetTimeout(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlowServer server(c.mode, 200, c.stallAfter);
    ASSERT_NE(server.Port(), 0) << server.Error();
    Ref<Element> element(core->Create(Kind::InetFile, 0));
    auto* inet = KindCastAs<InetFile>(element.get());
    auto* stream = InterfaceOf<Stream>(element.get());
    ASSERT_TRUE(inet && stream);
    inet->SetUrl(server.Url("/x.mrv").c_str());
    const auto start = Clock::now();
    const int opened = stream->Open();
    EXPECT_EQ(opened == 0, c.opens);
    if (opened == 0) {
      char block[1000];
      stream->Read(block, sizeof block);
      EXPECT_NE(stream->GetError(), 0);
    }
    EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(kSoon).count());
    EXPECT_STREQ(inet->GetLastErrorText(), "The server did not answer in time");
    EXPECT_EQ(server.Opened(), 1);
    stream->Close();
  }
}

TEST_F(SlowDownloads, AServerAtFullSpeedStillDelivers) {
  Http::SetTimeout(1000);
  MRV2Test::HttpTestServer server;
  const std::string body(50000, 'b');
  server.SetFile("/whole.mrv", body);
  Ref<Element> element(core->Create(Kind::InetFile, 0));
  auto* inet = KindCastAs<InetFile>(element.get());
  auto* stream = InterfaceOf<Stream>(element.get());
  inet->SetUrl(server.Url("/whole.mrv").c_str());
  ASSERT_EQ(stream->Open(), 0);
  std::string got(body.size() + 1, '\0');
  EXPECT_EQ(stream->Read(got.data(), static_cast<int>(got.size())), static_cast<int>(body.size()));
  EXPECT_EQ(stream->GetError(), 0);
}

// The downloader's callbacks, as the worker makes them.
struct Calls {
  static void Note(int code, intptr_t, intptr_t, void* self) {
    auto* calls = static_cast<Calls*>(self);
    // The worker is free again once its job ended, as the queue leaves it.
    if (code >= 3 && calls->downloader) calls->downloader->SetBusy(false);
    std::lock_guard<std::mutex> lock(calls->mutex);
    calls->codes.push_back(code);
    calls->changed.notify_all();
  }
  /// Waits up to 20 s for a final code (3, 4 or 5) after the first
  /// `skip` ones; 0 when none came.
  int WaitEnd(size_t skip = 0) {
    std::unique_lock<std::mutex> lock(mutex);
    int end = 0;
    changed.wait_for(lock, std::chrono::seconds(20), [&] {
      size_t seen = 0;
      for (int code : codes)
        if (code >= 3 && seen++ == skip) end = code;
      return end != 0;
    });
    return end;
  }
  bool WaitCode(int wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (int code : codes)
        if (code == wanted) return true;
      return false;
    });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> codes;
  FileDownloader* downloader = nullptr;  // set before the first job
};

struct SlowJobs : SlowDownloads {
  void SetUp() override {
    SlowDownloads::SetUp();
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    temp = app && app->GetTempFolder() ? app->GetTempFolder() : "";
    downloader = AcquireInstanceAs<FileDownloader>(core.get());
    ASSERT_NE(downloader, nullptr);
    ASSERT_EQ(downloader->Start(), 0);
    calls.downloader = downloader;
  }
  void TearDown() override {
    if (downloader) {
      downloader->Stop();
      downloader->Release();
    }
    SlowDownloads::TearDown();
  }
  Ref<DownloadItem> Item(const std::string& url, const std::string& name) {
    Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
    auto* paths = InterfaceOf<DownloadPaths>(item.get());
    paths->SetUrl(url.c_str());
    paths->SetLocalPath((temp + name).c_str());
    return item;
  }
  bool NothingWritten(const std::string& name) {
    return !fs::exists(temp + name) && !fs::exists(temp + name + ".part");
  }
  /// Waits until the server sent something of the body (the job is in its
  /// body) or, for a server that sends nothing, until it was reached.
  static bool WaitConnected(const SlowServer& server) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (server.Opened() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return server.Opened() > 0;
  }

  std::string temp;
  FileDownloader* downloader = nullptr;
  Calls calls;
};

TEST_F(SlowJobs, StopEndsAJobBlockedInItsOpenOrItsBody) {
  for (SlowServer::Mode mode : {SlowServer::Mode::Silent, SlowServer::Mode::Body}) {
    SCOPED_TRACE(mode == SlowServer::Mode::Silent ? "open" : "body");
    SlowServer server(mode, 200);
    ASSERT_NE(server.Port(), 0) << server.Error();
    if (!downloader) ASSERT_EQ((downloader = AcquireInstanceAs<FileDownloader>(core.get()))->Start(), 0);
    calls.downloader = downloader;
    Ref<DownloadItem> item = Item(server.Url("/slow.mrv"), "slow.mrv");
    ASSERT_EQ(downloader->Request(item.get(), &Calls::Note, &calls, true), 0);
    ASSERT_TRUE(WaitConnected(server));
    const auto start = Clock::now();
    downloader->Stop();
    EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(kSoon).count());
    EXPECT_TRUE(server.WaitHungUp(1, 10000));
    EXPECT_TRUE(NothingWritten("slow.mrv"));
    calls.downloader = nullptr;
    downloader->Release();
    downloader = nullptr;
  }
}

TEST_F(SlowJobs, CancelEndsTheJobAtOnceLeavesNoFileAndTheNextCompletes) {
  SlowServer slow(SlowServer::Mode::Body, 200);
  ASSERT_NE(slow.Port(), 0) << slow.Error();
  MRV2Test::HttpTestServer fast;
  fast.SetFile("/next.mrv", "next body");
  Ref<DownloadItem> first = Item(slow.Url("/slow.mrv"), "slow.mrv");
  ASSERT_EQ(downloader->Request(first.get(), &Calls::Note, &calls, true), 0);
  ASSERT_TRUE(WaitConnected(slow));
  const auto start = Clock::now();
  downloader->Cancel();
  EXPECT_EQ(calls.WaitEnd(), 4);
  EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(kSoon).count());
  EXPECT_TRUE(slow.WaitHungUp(1, 10000));
  EXPECT_TRUE(NothingWritten("slow.mrv"));

  // The next job runs to its end.
  Ref<DownloadItem> next = Item(fast.Url("/next.mrv"), "next.mrv");
  ASSERT_EQ(downloader->Request(next.get(), &Calls::Note, &calls, true), 0);
  EXPECT_EQ(calls.WaitEnd(1), 5);
  std::ifstream in(temp + "next.mrv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "next body");
}

TEST_F(SlowJobs, AFailedJobKeepsTheReason) {
  SlowServer slow(SlowServer::Mode::Body, 200);
  ASSERT_NE(slow.Port(), 0) << slow.Error();
  MRV2Test::HttpTestServer missing;
  struct Case {
    const char* what;
    std::string url;
    const char* reason;
  } cases[] = {
      {"a body past its deadline", slow.Url("/slow.mrv"), "The server did not answer in time"},
      {"a missing file", missing.Url("/gone.mrv"), "HTTP error 404"},
  };
  Http::SetTimeout(1000);
  size_t ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<DownloadItem> item = Item(c.url, "failed.mrv");
    ASSERT_EQ(downloader->Request(item.get(), &Calls::Note, &calls, true), 0);
    EXPECT_EQ(calls.WaitEnd(ended++), 3);
    EXPECT_EQ(downloader->GetLastErrorText(), c.reason);
    EXPECT_TRUE(NothingWritten("failed.mrv"));
  }
}

}  // namespace
