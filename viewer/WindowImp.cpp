#include "viewer/WindowImp.h"

#include <mutex>
#include <unordered_map>

#include "core/Core.h"
#include "core/SystemApp.h"

namespace MRV2 {

namespace {

constexpr char kClassName[] = "MRVWindow";

// Live window objects by key, with the procedure calls running on each: an
// object leaves the table before it is deleted, after the calls made on
// other threads have ended, so a procedure never reaches a deleted object.
struct LiveObjects {
  struct Entry {
    WindowImp* object = nullptr;  // null once the object is going
    int busy = 0;                 // procedure calls running on it
    uint32_t thread = 0;          // the thread running them
  };
  std::mutex mutex;
  std::unordered_map<intptr_t, Entry> entries;
  // Keys are large, so a stray user-data value of a foreign window is
  // unlikely to name an object.
  intptr_t nextKey = intptr_t{1} << 40;
};

LiveObjects& Live() {
  static LiveObjects* live = new LiveObjects;
  return *live;
}

intptr_t Register(WindowImp* object) {
  LiveObjects& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  intptr_t key = live.nextKey++;
  live.entries[key].object = object;
  return key;
}

WindowImp* Enter(intptr_t key) {
  LiveObjects& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  auto it = live.entries.find(key);
  if (it == live.entries.end() || !it->second.object) return nullptr;
  it->second.busy++;
  it->second.thread = Platform::GetCurrentThreadId();
  return it->second.object;
}

void Leave(intptr_t key) {
  LiveObjects& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  auto it = live.entries.find(key);
  if (it == live.entries.end()) return;
  if (--it->second.busy == 0 && !it->second.object) live.entries.erase(it);
}

// Takes the object out of the table and waits for calls running on it on
// other threads; sends to the waiting thread are served meanwhile. A call
// running on the calling thread itself (the object released from inside
// one of its handlers) cannot be waited for.
void Retire(intptr_t key) {
  LiveObjects& live = Live();
  uint32_t me = Platform::GetCurrentThreadId();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(live.mutex);
      auto it = live.entries.find(key);
      if (it == live.entries.end()) return;
      it->second.object = nullptr;
      if (it->second.busy == 0) {
        live.entries.erase(it);
        return;
      }
      if (it->second.thread == me) return;
    }
    Platform::MsgWaitForMultipleObjects(0, nullptr, false, 2, Platform::QS_ALLEVENTS);
  }
}

// The innermost call of a window object on this thread. A plain pointer:
// windows are still destroyed (through their procedures) while the thread's
// other thread-local objects are already gone.
thread_local void* tInnermostCall = nullptr;

}  // namespace

void WindowImp::EnterCall(CallFrame* frame) {
  frame->object = this;
  frame->outer = static_cast<CallFrame*>(tInnermostCall);
  tInnermostCall = frame;
}

bool WindowImp::LeaveCall(CallFrame* frame) {
  tInnermostCall = frame->outer;  // calls nest: the frame is the innermost
  return mDeletePending && !InCallOnThisThread();
}

bool WindowImp::InCallOnThisThread() const {
  for (auto* f = static_cast<const CallFrame*>(tInnermostCall); f; f = f->outer)
    if (f->object == this) return true;
  return false;
}

WindowImp::WindowImp(Core* core) : ElementBase(core), mKey(Register(this)) {}

WindowImp::~WindowImp() {
  Platform::HWND hwnd = mHwnd.load();
  if (hwnd) {
    // From now on the window's procedure finds no object.
    if (Platform::GetWindowLongPtr(hwnd, Platform::GWLP_USERDATA) == mKey)
      Platform::SetWindowLongPtr(hwnd, Platform::GWLP_USERDATA, 0);
    if (Platform::GetWindowLongPtr(hwnd, Platform::DWLP_USER) == mKey)
      Platform::SetWindowLongPtr(hwnd, Platform::DWLP_USER, 0);
  }
  Retire(mKey);
  // A window still held could not be destroyed here (another thread owns
  // it): its owner closes it.
  if (hwnd && !mAttached.load() && Platform::IsWindow(hwnd)) Platform::PostMessage(hwnd, Platform::WM_CLOSE, 0, 0);
}

int WindowImp::Destroy() {
  if (mDeletePending) return 0;  // released already; its calls are still running
  if (mAlive.load() && !mAttached.load()) DestroyWindow();
  if (mCore && mCore->GetInstance(Kind::Window) == this) mCore->SetInstance(Kind::Window, nullptr);
  // Released from inside one of its own calls: the outermost call on this
  // thread deletes it when it returns.
  if (InCallOnThisThread()) {
    mDeletePending = true;
    return 0;
  }
  delete this;
  return 0;
}

void* WindowImp::GetInterface(int id) {
  return id == Win32Window::kInterfaceId ? static_cast<Win32Window*>(this) : nullptr;
}

Platform::HINSTANCE WindowImp::Instance() {
  SystemApp* app = mCore ? KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp)) : nullptr;
  return app ? app->GetInstanceHandle() : nullptr;
}

bool WindowImp::RegisterWindowClass(uint32_t style) {
  Platform::HINSTANCE instance = Instance();
  Platform::WNDCLASSEX existing;
  // An existing class is used as it is, whoever registered it.
  if (Platform::GetClassInfoEx(instance, kClassName, &existing)) return true;
  Platform::WNDCLASSEX windowClass;
  windowClass.style = style;
  windowClass.lpfnWndProc = &WindowImp::Procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  return Platform::RegisterClassEx(&windowClass) != 0 || Platform::GetClassInfoEx(instance, kClassName, &existing);
}

intptr_t WindowImp::Procedure(Platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == Platform::WM_NCCREATE && lParam) {
    auto* create = reinterpret_cast<Platform::CREATESTRUCT*>(lParam);
    if (auto* object = static_cast<WindowImp*>(create->lpCreateParams)) {
      object->mHwnd = hwnd;
      Platform::SetWindowLongPtr(hwnd, Platform::GWLP_USERDATA, object->mKey);
    }
  } else if (message == Platform::WM_INITDIALOG && lParam) {
    auto* object = reinterpret_cast<WindowImp*>(lParam);
    object->mHwnd = hwnd;
    Platform::SetWindowLongPtr(hwnd, Platform::DWLP_USER, object->mKey);
  }
  intptr_t key = Platform::GetWindowLongPtr(hwnd, Platform::DWLP_USER);
  if (!key) key = Platform::GetWindowLongPtr(hwnd, Platform::GWLP_USERDATA);
  WindowImp* object = key ? Enter(key) : nullptr;
  if (!object) return Platform::DefWindowProc(hwnd, message, wParam, lParam);
  CallFrame frame;
  object->EnterCall(&frame);
  intptr_t result = object->HandleMessage(message, wParam, lParam);
  // The call ends before the table entry is left: a release waiting on
  // another thread deletes the object as soon as the entry is free.
  bool release = object->LeaveCall(&frame);
  Leave(key);
  if (release) delete object;
  return result;
}

intptr_t WindowImp::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Platform::HWND hwnd = mHwnd.load();
  intptr_t result = 0;
  bool handled = false;
  if (message == Platform::WM_DESTROY) {
    OnDestroy();
    // The handle goes only when the window's slot leads to this object (a
    // dialog's slot is DWLP_USER).
    for (int slot : {Platform::GWLP_USERDATA, Platform::DWLP_USER}) {
      if (Platform::GetWindowLongPtr(hwnd, slot) != mKey) continue;
      Platform::SetWindowLongPtr(hwnd, slot, 0);
      mHwnd = 0;
      mAttached = false;
      break;
    }
    mAlive = false;
    handled = true;
  } else if (message == Platform::WM_CLOSE) {
    Platform::DestroyWindow(hwnd);
    mAlive = false;
    handled = true;
  }
  if (DispatchMessage(message, wParam, lParam, &result)) handled = true;
  return handled ? result : Platform::DefWindowProc(hwnd, message, wParam, lParam);
}

int WindowImp::GetClientWidth() {
  Platform::RECT r;
  return Platform::GetClientRect(mHwnd.load(), &r) ? r.right : 0;
}

int WindowImp::GetClientHeight() {
  Platform::RECT r;
  return Platform::GetClientRect(mHwnd.load(), &r) ? r.bottom : 0;
}

int WindowImp::SetClientSize(int width, int height) {
  Platform::HWND hwnd = mHwnd.load();
  Platform::RECT outer{0, 0, width, height};
  uint32_t style = static_cast<uint32_t>(Platform::GetWindowLongPtr(hwnd, Platform::GWL_STYLE));
  uint32_t exStyle = static_cast<uint32_t>(Platform::GetWindowLongPtr(hwnd, Platform::GWL_EXSTYLE));
  Platform::AdjustWindowRectEx(&outer, style, false, exStyle);
  Platform::RECT now;
  if (!Platform::GetWindowRect(hwnd, &now)) return 0;
  Platform::POINT corner{now.left, now.top};
  if (Platform::HWND parent = Platform::GetParent(hwnd)) Platform::ScreenToClient(parent, &corner);
  return Platform::MoveWindow(hwnd, corner.x, corner.y, outer.right - outer.left, outer.bottom - outer.top, false) ? 1
                                                                                                                   : 0;
}

int WindowImp::PumpMessage(bool wait) {
  Platform::MSG msg;
  if (wait) {
    if (Platform::GetMessage(&msg, 0, 0, 0) != 1) return -1;
  } else {
    if (!Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) return 0;
    if (msg.message == Platform::WM_QUIT) return -1;
  }
  CallFrame frame;
  EnterCall(&frame);
  Platform::TranslateMessage(&msg);
  Platform::DispatchMessage(&msg);
  if (LeaveCall(&frame)) delete this;
  return Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_NOREMOVE) ? 1 : 0;
}

bool WindowImp::CreateTopLevel(int x, int y, int width, int height, const char* title) {
  if (mHwnd.load()) return false;
  if (!RegisterWindowClass(0)) return false;
  Platform::HWND hwnd = Platform::CreateWindowEx(
      0, kClassName, title, Platform::WS_OVERLAPPEDWINDOW | Platform::WS_VISIBLE | Platform::WS_CLIPCHILDREN, x, y,
      width, height, 0, 0, Instance(), this);
  if (!hwnd) return false;
  mHwnd = hwnd;
  mAlive = true;
  SetClientSize(width, height);
  return true;
}

bool WindowImp::CreateChild(int x, int y, int width, int height, Platform::HWND parent) {
  if (mHwnd.load()) return false;
  if (!RegisterWindowClass(Platform::CS_HREDRAW | Platform::CS_VREDRAW)) return false;
  Platform::HWND hwnd = Platform::CreateWindowEx(
      0, kClassName, nullptr, Platform::WS_CHILD | Platform::WS_VISIBLE | Platform::WS_CLIPCHILDREN, x, y, width,
      height, parent, 0, Instance(), this);
  if (!hwnd) return false;
  mHwnd = hwnd;
  mAlive = true;
  Platform::SetWindowPos(hwnd, 0, x, y, 0, 0, Platform::SWP_NOACTIVATE | Platform::SWP_NOSIZE);
  return true;
}

int WindowImp::RunDialog(int templateId) {
  if (mHwnd.load()) return 1;
  CallFrame frame;
  EnterCall(&frame);
  int result = static_cast<int>(
      Platform::DialogBoxParam(Instance(), templateId, 0, &WindowImp::Procedure, reinterpret_cast<intptr_t>(this)));
  if (LeaveCall(&frame)) delete this;
  return result;
}

void WindowImp::SetFocus() {
  if (Platform::HWND hwnd = mHwnd.load()) Platform::SetFocus(hwnd);
}

bool WindowImp::HasFocus() {
  Platform::HWND hwnd = mHwnd.load();
  return hwnd && Platform::GetFocus() == hwnd;
}

void WindowImp::Invalidate() {
  if (Platform::HWND hwnd = mHwnd.load()) Platform::RedrawWindow(hwnd, nullptr, nullptr, Platform::RDW_INVALIDATE);
}

void WindowImp::DestroyWindow() {
  if (Platform::HWND hwnd = mHwnd.load()) Platform::DestroyWindow(hwnd);
}

int WindowImp::SetPosition(int x, int y, int width, int height) {
  return Platform::SetWindowPos(mHwnd.load(), 0, x, y, width, height,
                                Platform::SWP_NOZORDER | Platform::SWP_NOACTIVATE | Platform::SWP_NOCOPYBITS)
             ? 1
             : 0;
}

bool WindowImp::Attach(Platform::HWND hwnd) {
  if (!mHwnd.load()) {
    mHwnd = hwnd;
    mAttached = true;
  }
  bool alive = Platform::IsWindow(mHwnd.load());
  mAlive = alive;
  return alive;
}

void WindowImp::AddMessageHandler(void* owner, MessageHandler handler) {
  if (!handler) return;
  mHandlers.push_front(HandlerEntry{owner, handler, false});
}

void WindowImp::RemoveMessageHandler(void* owner) {
  for (auto it = mHandlers.begin(); it != mHandlers.end(); ++it) {
    if (it->removed || it->owner != owner) continue;
    // During a dispatch the entry stays until the dispatch is over, so the
    // walk in progress keeps its place.
    if (mDispatchDepth > 0)
      it->removed = true;
    else
      mHandlers.erase(it);
    return;
  }
}

bool WindowImp::DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  intptr_t ignored = 0;
  if (!result) result = &ignored;
  bool handled = false;
  CallFrame frame;
  EnterCall(&frame);
  ++mDispatchDepth;
  for (auto it = mHandlers.begin(); it != mHandlers.end(); ++it) {
    if (it->removed) continue;
    if (it->handler(message, wParam, lParam, result, it->owner)) {
      handled = true;
      break;
    }
  }
  if (--mDispatchDepth == 0) mHandlers.remove_if([](const HandlerEntry& e) { return e.removed; });
  if (LeaveCall(&frame)) delete this;
  return handled;
}

}  // namespace MRV2
