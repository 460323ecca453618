// Window messages carry every hand-over between the page thread, the
// download thread and the engine thread: a cross-thread SendMessage (a page
// command) must come back in well under 20 microseconds, a posted message
// must wake a waiting thread at once, and the engine's idle check for
// waiting messages must cost next to nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/Window.h"

using namespace Platform;

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::atomic<int64_t> gArrival{0};

LRESULT BenchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) return static_cast<LRESULT>(wParam) + 1;
  if (message == WM_APP + 1) {
    gArrival.store(NowNs() - static_cast<int64_t>(lParam), std::memory_order_release);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

const char* BenchClass() {
  static const bool registered = [] {
    WNDCLASSEX c;
    c.lpfnWndProc = &BenchProc;
    c.lpszClassName = "BenchWindow";
    return RegisterClassEx(&c) != 0;
  }();
  return registered ? "BenchWindow" : nullptr;
}

// A thread that owns a window and runs a message loop until it is closed.
class Owner {
public:
  Owner() {
    std::promise<HWND> made;
    auto future = made.get_future();
    mThread = std::thread([&made] {
      HWND hwnd = CreateWindowEx(0, BenchClass(), "", WS_POPUP, 0, 0, 1, 1, 0, 0, nullptr, nullptr);
      made.set_value(hwnd);
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    });
    mHwnd = future.get();
  }
  ~Owner() {
    PostMessage(mHwnd, WM_CLOSE, 0, 0);
    mThread.join();
  }
  HWND Handle() const { return mHwnd; }

private:
  std::thread mThread;
  HWND mHwnd = 0;
};

void ReportPercentiles(benchmark::State& state, std::vector<int64_t>& ns) {
  if (ns.empty()) return;
  std::sort(ns.begin(), ns.end());
  state.counters["median_us"] = static_cast<double>(ns[ns.size() / 2]) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(ns[ns.size() * 99 / 100]) / 1000.0;
}

void BM_SendMessageAcrossThreads(benchmark::State& state) {
  Owner owner;
  std::vector<int64_t> ns;
  ns.reserve(1 << 20);
  WPARAM i = 0;
  for (auto _ : state) {
    int64_t start = NowNs();
    LRESULT r = SendMessage(owner.Handle(), WM_APP, i, 0);
    ns.push_back(NowNs() - start);
    if (r != static_cast<LRESULT>(i) + 1) state.SkipWithError("wrong result");
    ++i;
  }
  ReportPercentiles(state, ns);
}
BENCHMARK(BM_SendMessageAcrossThreads)->UseRealTime();

void BM_PostToGetLatency(benchmark::State& state) {
  Owner owner;
  std::vector<int64_t> ns;
  ns.reserve(1 << 20);
  for (auto _ : state) {
    gArrival.store(-1, std::memory_order_relaxed);
    PostMessage(owner.Handle(), WM_APP + 1, 0, static_cast<LPARAM>(NowNs()));
    int64_t latency;
    while ((latency = gArrival.load(std::memory_order_acquire)) < 0) {
    }
    ns.push_back(latency);
  }
  ReportPercentiles(state, ns);
}
BENCHMARK(BM_PostToGetLatency)->UseRealTime();

void BM_SendMessageSameThread(benchmark::State& state) {
  HWND hwnd = CreateWindowEx(0, BenchClass(), "", WS_POPUP, 0, 0, 1, 1, 0, 0, nullptr, nullptr);
  WPARAM i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(hwnd, WM_APP, i++, 0));
  DestroyWindow(hwnd);
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
  }
}
BENCHMARK(BM_SendMessageSameThread);

// The engine loop asks this between frames.
void BM_PeekEmptyQueue(benchmark::State& state) {
  HWND hwnd = CreateWindowEx(0, BenchClass(), "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, 0, 0, nullptr, nullptr);
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  DestroyWindow(hwnd);
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
  }
}
BENCHMARK(BM_PeekEmptyQueue);

}  // namespace

BENCHMARK_MAIN();
