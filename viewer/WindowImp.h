#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "viewer/Win32Window.h"
#include "viewer/Window.h"

namespace MRV2 {

/// The engine's window object. Messages of its window reach HandleMessage
/// through one window procedure, which finds the object by a key in the
/// window's user-data slot (GWLP_USERDATA, or DWLP_USER for a dialog).
///
/// Releasing the object is safe from any thread: its end first empties the
/// user-data slot, waits for a procedure call that the owner thread is
/// running on it, and asks the owner thread to close a window it still
/// holds by posting WM_CLOSE (the window's default handling then destroys
/// it). No procedure call reaches the object after that.
///
/// Released from inside one of its own calls (a handler dropping the last
/// reference during a dispatch), the object ends its window at once but is
/// deleted only when the outermost of its calls running on that thread
/// returns, so the calls still on the stack never touch freed memory.
class WindowImp : public ElementBase<Window>, public Win32Window {
public:
  explicit WindowImp(Core* core);

  int Destroy() override;
  int GetKind() override { return Kind::Window; }
  int GetArgument() override { return 0; }
  int SetArgument(int) override { return 1; }
  void* GetInterface(int id) override;

  int GetClientWidth() override;
  int GetClientHeight() override;
  int SetClientSize(int width, int height) override;
  int PumpMessage(bool wait) override;
  bool CreateTopLevel(int x, int y, int width, int height, const char* title) override;
  int RunDialog(int templateId) override;
  bool IsAlive() override { return mAlive.load(); }
  void SetFocus() override;
  bool HasFocus() override;
  void Invalidate() override;
  void DestroyWindow() override;
  int SetPosition(int x, int y, int width, int height) override;

  Platform::HWND GetHwnd() override { return mHwnd.load(); }
  bool Attach(Platform::HWND hwnd) override;
  void AddMessageHandler(void* owner, MessageHandler handler) override;
  void RemoveMessageHandler(void* owner) override;
  bool DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
  bool CreateChild(int x, int y, int width, int height, Platform::HWND parent) override;

  /// The window's answer to a message: WM_DESTROY drops the handle (when
  /// the user-data slot still leads here) and WM_CLOSE destroys the window,
  /// both ending "alive"; every message then goes to the handler chain;
  /// what no handler took (WM_DESTROY and WM_CLOSE aside) gets the default
  /// handling. Owner thread.
  virtual intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  /// Called on WM_DESTROY before the handle is dropped; nothing here.
  virtual void OnDestroy() {}

  /// The one window procedure of the class "MRVWindow" and of dialogs.
  static intptr_t Procedure(Platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);

protected:
  ~WindowImp() override;

private:
  // A call of a window object on the stack of the calling thread; the
  // frames of a thread are chained from the innermost outwards.
  struct CallFrame {
    WindowImp* object = nullptr;
    CallFrame* outer = nullptr;
  };
  // Calls that keep the object alive on the calling thread: LeaveCall
  // answers true when the object must now be deleted (a deferred release).
  void EnterCall(CallFrame* frame);
  bool LeaveCall(CallFrame* frame);
  bool InCallOnThisThread() const;

  struct HandlerEntry {
    void* owner;
    MessageHandler handler;
    bool removed;
  };
  bool RegisterWindowClass(uint32_t style);
  Platform::HINSTANCE Instance();

  const intptr_t mKey;  // what the user-data slot holds for this object
  std::atomic<Platform::HWND> mHwnd{0};
  std::atomic<bool> mAttached{false};
  std::atomic<bool> mAlive{false};
  std::list<HandlerEntry> mHandlers;  // asked front to back
  int mDispatchDepth = 0;
  bool mDeletePending = false;  // released during one of its calls (owner thread)
};

}  // namespace MRV2
