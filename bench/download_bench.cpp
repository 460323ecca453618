// A download of 64 MiB over loopback through the download module, its
// queue and the downloader thread (with the module's progress messages to
// the engine window) next to a plain POCO client copying the same body to
// a file, in one run: repetitions of both, interleaved, their median rates
// in MB/s and the ratio of the medians (aim: at least 0.8).
#include <benchmark/benchmark.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/ModuleContainer.h"
#include "core/SystemApp.h"
#include "interfaces/DownloadModule.h"
#include "platform/MessageQueue.h"
#include "platform/ProcessMemory.h"
#include "platform/Window.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "viewer/DownloadItem.h"
#include "viewer/FileDownloader.h"
#include "viewer/ViewerKinds.h"
#include "viewer/Window.h"

using namespace MRV2;
namespace fs = std::filesystem;

namespace {

constexpr size_t kBodySize = size_t{64} << 20;

/// Answers every request with the same body and its Content-Length.
class BodyHandler final : public Poco::Net::HTTPRequestHandler {
public:
  explicit BodyHandler(const std::string& body) : mBody(body) {}
  void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("application/octet-stream");
    response.setContentLength64(static_cast<Poco::Int64>(mBody.size()));
    response.send().write(mBody.data(), static_cast<std::streamsize>(mBody.size()));
  }

private:
  const std::string& mBody;
};

class BodyFactory final : public Poco::Net::HTTPRequestHandlerFactory {
public:
  explicit BodyFactory(const std::string& body) : mBody(body) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new BodyHandler(mBody);
  }

private:
  const std::string& mBody;
};

/// A POCO server on 127.0.0.1, ephemeral port, serving a 64 MiB body.
class LoopbackServer {
public:
  LoopbackServer() : mBody(kBodySize, '\0') {
    uint32_t x = 0x12345678u;
    for (char& c : mBody) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    mPort = socket.address().port();
    mServer = std::make_unique<Poco::Net::HTTPServer>(new BodyFactory(mBody), socket, new Poco::Net::HTTPServerParams);
    mServer->start();
  }
  ~LoopbackServer() { mServer->stopAll(true); }
  int Port() const { return mPort; }

private:
  std::string mBody;
  int mPort = 0;
  std::unique_ptr<Poco::Net::HTTPServer> mServer;
};

void Pump() {
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
}

/// The engine's side of a download on this thread: the engine window, the
/// download module (whose listener posts the queue's events to that
/// window) and the downloader thread.
class DownloadRig {
public:
  DownloadRig() {
    mCore = StartCore(nullptr, nullptr, 0, nullptr);
    mContainer = mCore ? AcquireInstanceAs<ModuleContainer>(mCore) : nullptr;
    mWindow = mCore ? AcquireInstanceAs<Window>(mCore) : nullptr;
    bool ok = mContainer && mWindow && mWindow->CreateTopLevel(0, 0, 64, 64, "bench");
    mModule = ok ? AcquireInstanceAs<DownloadModule>(mCore) : nullptr;
    mDownloader = mModule ? AcquireInstanceAs<FileDownloader>(mCore) : nullptr;
    ok = mDownloader && mDownloader->Start() == 0;
    if (ok) mModule->AttachScene(nullptr);  // hangs the module's listener on the queue
    auto* app = ok ? KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp)) : nullptr;
    if (app && app->GetTempFolder()) mFolder = app->GetTempFolder();
    mOk = ok && !mFolder.empty();
  }
  ~DownloadRig() {
    if (mDownloader) {
      mDownloader->Stop();
      mDownloader->Release();
    }
    Pump();
    if (mModule) mModule->Release();
    if (mWindow) {
      mWindow->DestroyWindow();
      mWindow->Release();
    }
    if (mContainer) mContainer->Release();
    if (mCore) mCore->Release();
    BindCore(nullptr);
  }
  bool ok() const { return mOk; }

  /// Downloads url to a fresh file of the temporary folder, serving the
  /// engine window's messages until the item is done; the file's size.
  uintmax_t Download(const std::string& url) {
    const std::string local = mFolder + "/bench_download.bin";
    std::error_code ec;
    fs::remove(local, ec);
    Ref<DownloadItem> item(KindCastAs<DownloadItem>(mCore->Create(Kind::DownloadItem, 0)));
    auto* paths = InterfaceOf<DownloadPaths>(item.get());
    if (!paths) return 0;
    paths->SetUrl(url.c_str());
    paths->SetLocalPath(local.c_str());
    if (!mModule->Enqueue(item.get())) return 0;
    while (item->GetState() != 4) {
      Platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, Platform::QS_ALLEVENTS);
      Pump();
    }
    Pump();
    const uintmax_t size = fs::file_size(local, ec);
    fs::remove(local, ec);
    return ec ? 0 : size;
  }
  const std::string& Folder() const { return mFolder; }

private:
  Core* mCore = nullptr;
  ModuleContainer* mContainer = nullptr;
  Window* mWindow = nullptr;
  DownloadModule* mModule = nullptr;
  FileDownloader* mDownloader = nullptr;
  std::string mFolder;
  bool mOk = false;
};

/// The same body with POCO's client alone, copied to a file.
uintmax_t PlainDownload(int port, const std::string& local) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/big.bin", Poco::Net::HTTPMessage::HTTP_1_1);
  session.sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::istream& body = session.receiveResponse(response);
  uintmax_t copied = 0;
  {
    std::ofstream out(local, std::ios::binary | std::ios::trunc);
    copied = Poco::StreamCopier::copyStream(body, out);
  }
  std::error_code ec;
  fs::remove(local, ec);
  return copied;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// Repetitions of each path, taken in pairs whose order alternates, so that
/// a busy moment of the machine falls on both alike; the medians are
/// compared.
constexpr int kRepetitions = 21;

void BM_DownloadQueueAndPlainClient(benchmark::State& state) {
  LoopbackServer server;
  DownloadRig rig;
  if (!rig.ok()) {
    state.SkipWithError("the download rig could not be set up");
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bin";
  const double megabytes = static_cast<double>(kBodySize) / 1e6;
  std::vector<double> queueRates, plainRates, ratios;
  for (auto _ : state) {
    // One of each first, not counted: connections, page cache, file system.
    if (rig.Download(url) != kBodySize || PlainDownload(server.Port(), rig.Folder() + "/bench_plain.bin") != kBodySize) {
      state.SkipWithError("a download came back short");
      return;
    }
    for (int i = 0; i < kRepetitions; ++i) {
      double queue = 0, plain = 0;
      for (int path = 0; path < 2; ++path) {
        const bool throughQueue = (path == 0) == (i % 2 == 0);
        const auto start = std::chrono::steady_clock::now();
        const uintmax_t got = throughQueue ? rig.Download(url)
                                           : PlainDownload(server.Port(), rig.Folder() + "/bench_plain.bin");
        const double seconds = Seconds(start);
        if (got != kBodySize || seconds <= 0) {
          state.SkipWithError("a download came back short");
          return;
        }
        (throughQueue ? queue : plain) = megabytes / seconds;
      }
      queueRates.push_back(queue);
      plainRates.push_back(plain);
      ratios.push_back(queue / plain);
    }
  }
  const double queue = Median(queueRates);
  const double plain = Median(plainRates);
  state.counters["queue_MBps"] = queue;
  state.counters["plain_MBps"] = plain;
  state.counters["ratio"] = plain > 0 ? queue / plain : 0;
  // The spread of the pairs' own ratios: how much the machine disturbed them.
  std::sort(ratios.begin(), ratios.end());
  state.counters["pair_ratio_min"] = ratios.front();
  state.counters["pair_ratio_max"] = ratios.back();
  state.SetBytesProcessed(static_cast<int64_t>(kBodySize) * 2 * (kRepetitions + 1) *
                          static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DownloadQueueAndPlainClient)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Platform::InitProgramMemory();
  RegisterSceneKinds(DefaultCreators());
  RegisterScriptKinds(DefaultCreators());
  RegisterViewerKinds(DefaultCreators());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
