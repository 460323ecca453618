// Windows whose procedure records every message, for the window-layer
// tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "platform/Window.h"

namespace WindowTest {

using namespace Platform;

struct Entry {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  uint32_t thread;
};

/// Records the messages of the windows made with it (passed as the creation
/// parameter); an optional handler answers instead of DefWindowProc.
class Recorder {
public:
  using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

  void Add(const Entry& e) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.push_back(e);
  }
  std::vector<Entry> Log() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLog;
  }
  /// The messages of the log (of one window when hwnd is not 0), leaving
  /// out those in skip.
  std::vector<UINT> Messages(HWND hwnd = 0, std::vector<UINT> skip = {}) const {
    std::vector<UINT> out;
    for (const Entry& e : Log())
      if ((hwnd == 0 || e.hwnd == hwnd) && std::find(skip.begin(), skip.end(), e.message) == skip.end())
        out.push_back(e.message);
    return out;
  }
  /// The entries of one message.
  std::vector<Entry> Of(UINT message) const {
    std::vector<Entry> out;
    for (const Entry& e : Log())
      if (e.message == message) out.push_back(e);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.clear();
  }
  Handler handler;

private:
  mutable std::mutex mMutex;
  std::vector<Entry> mLog;
};

inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Recorder* r = nullptr;
  if (message == WM_NCCREATE) {
    r = static_cast<Recorder*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<intptr_t>(r));
  } else {
    r = reinterpret_cast<Recorder*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  }
  if (r) {
    r->Add(Entry{hwnd, message, wParam, lParam, GetCurrentThreadId()});
    LRESULT result = 0;
    if (r->handler && r->handler(hwnd, message, wParam, lParam, &result)) return result;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

inline const int kInstanceTag = 0;
inline HINSTANCE Instance() { return &kInstanceTag; }

/// The test class (CS_DBLCLKS when doubleClicks), registered once.
inline const char* TestClass(bool doubleClicks = false) {
  static const bool registered = [] {
    WNDCLASSEX c;
    c.lpfnWndProc = &RecordingProc;
    c.hInstance = Instance();
    c.lpszClassName = "TestWindow";
    bool ok = RegisterClassEx(&c) != 0;
    c.style = CS_DBLCLKS;
    c.lpszClassName = "TestWindowDbl";
    return ok && RegisterClassEx(&c) != 0;
  }();
  EXPECT_TRUE(registered);
  return doubleClicks ? "TestWindowDbl" : "TestWindow";
}

inline HWND MakeTopLevel(Recorder* r, int x, int y, int width, int height, uint32_t style = WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                         bool doubleClicks = false) {
  return CreateWindowEx(0, TestClass(doubleClicks), "test", style, x, y, width, height, 0, 0, Instance(), r);
}

inline HWND MakeChild(Recorder* r, HWND parent, int x, int y, int width, int height, bool doubleClicks = false) {
  return CreateWindowEx(0, TestClass(doubleClicks), nullptr, WS_CHILD | WS_VISIBLE, x, y, width, height, parent, 0,
                        Instance(), r);
}

/// Dispatches everything waiting (WM_PAINT included) on the calling thread.
inline int PumpAll() {
  int count = 0;
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    ++count;
  }
  return count;
}

/// A thread that runs body and hands its thread id back before the test
/// goes on.
class Thread {
public:
  template <class F>
  explicit Thread(F body) {
    std::promise<uint32_t> idPromise;
    auto idFuture = idPromise.get_future();
    mThread = std::thread([body, p = std::move(idPromise)]() mutable {
      p.set_value(GetCurrentThreadId());
      body();
    });
    mId = idFuture.get();
  }
  ~Thread() {
    if (mThread.joinable()) mThread.join();
  }
  uint32_t Id() const { return mId; }
  void Join() { mThread.join(); }

private:
  std::thread mThread;
  uint32_t mId = 0;
};

}  // namespace WindowTest
