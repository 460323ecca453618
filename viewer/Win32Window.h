#pragma once

#include <cstdint>

#include "core/Kinds.h"
#include "platform/Window.h"

namespace MRV2 {

/// The native side of a Window (interface id 23): its handle and the chain
/// of message handlers through which modules take part in the window's
/// messages. Owner thread of the window only.
class Win32Window {
public:
  static constexpr int kInterfaceId = InterfaceId::Win32Window;

  /// A message handler: answers true when it handled the message, after
  /// storing the window procedure's result in *result (0 unless set). owner
  /// is the pointer the handler was registered with.
  using MessageHandler = bool (*)(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner);

  virtual ~Win32Window() = default;
  /// The window handle, or 0.
  virtual Platform::HWND GetHwnd() = 0;
  /// Adopts an existing window when none is held (such a window is never
  /// destroyed by this object and its messages do not reach the handlers).
  /// Answers, and stores as alive, whether the held handle names a window.
  virtual bool Attach(Platform::HWND hwnd) = 0;
  /// Puts a handler in front of the chain: the newest is asked first.
  virtual void AddMessageHandler(void* owner, MessageHandler handler) = 0;
  /// Removes the first handler registered with owner; nothing when none.
  virtual void RemoveMessageHandler(void* owner) = 0;
  /// Asks the handlers in chain order until one answers true; false when
  /// none did.
  virtual bool DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) = 0;
  /// Creates a visible child window of parent at (x, y) of its client area.
  /// False when a window is held or creation fails.
  virtual bool CreateChild(int x, int y, int width, int height, Platform::HWND parent) = 0;
};

}  // namespace MRV2
