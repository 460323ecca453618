#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A native window of the engine with an ordered chain of message handlers
/// (kind 103). The core's kind-103 instance is the engine window; other
/// windows (a progress bar) are private objects. The window and its object
/// belong to the thread that created the window: call these operations
/// there (releasing the object from another thread is safe, see
/// WindowImp).
class Window : public Element {
public:
  static constexpr int kKind = Kind::Window;

  /// Width of the client rectangle; 0 without a window.
  virtual int GetClientWidth() = 0;
  /// Height of the client rectangle; 0 without a window.
  virtual int GetClientHeight() = 0;
  /// Resizes the window so that its client area is width x height, keeping
  /// its top-left corner, without repainting. 1 when moved, 0 without a
  /// window.
  virtual int SetClientSize(int width, int height) = 0;
  /// Handles one message of the calling thread. wait true blocks for it;
  /// -1 on WM_QUIT or failure. wait false answers 0 at once when nothing
  /// waits, -1 on WM_QUIT. Otherwise the message is translated and
  /// dispatched: 1 when another message waits, else 0.
  virtual int PumpMessage(bool wait) = 0;
  /// Creates a visible top-level window (WS_OVERLAPPEDWINDOW) with that
  /// caption at (x, y) (CW_USEDEFAULT: the system's choice) whose client
  /// area is width x height. False when a window is held or creation fails.
  virtual bool CreateTopLevel(int x, int y, int width, int height, const char* title) = 0;
  /// Runs a modal dialog of the module's template templateId with this
  /// object as its procedure. 1 when a window is held; else the dialog's
  /// result (-1 when the template is unknown).
  virtual int RunDialog(int templateId) = 0;
  /// True from creation (or Attach of a live window) until WM_DESTROY or
  /// WM_CLOSE.
  virtual bool IsAlive() = 0;
  /// Gives the window the keyboard focus (when there is a window).
  virtual void SetFocus() = 0;
  /// True when a window is held and has the focus.
  virtual bool HasFocus() = 0;
  /// Marks the whole client area for repainting (when there is a window).
  virtual void Invalidate() = 0;
  /// Destroys the window (when there is one); only its owner thread can.
  virtual void DestroyWindow() = 0;
  /// Moves and sizes the window (parent client coordinates for a child)
  /// without changing its z-order or activating it. 1 when done, else 0.
  virtual int SetPosition(int x, int y, int width, int height) = 0;
};

}  // namespace MRV2
