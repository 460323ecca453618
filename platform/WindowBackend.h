// Platform layer: the boundary between the window layer and what shows
// windows, and the client image every window draws into.
//
// The window layer (platform/Window.h) keeps the whole window model itself:
// handles, the tree, geometry, focus, painting state and each window's
// client image. A backend only mirrors it and feeds input back:
//  - offscreen (the default, and the one every test uses): nothing is shown;
//    the display is described by SetOffscreenDisplay; input comes from the
//    injection calls of platform/WindowInput.h; presenting only counts.
//  - a native backend (X11) mirrors windows to native windows, pushes the
//    client image when it is presented, reads native events on the owner
//    thread (its descriptor is waited on together with the thread's queue)
//    and turns them into the same injection calls.
// Backend calls come without the window layer's lock held; a backend must
// not call back into the window layer from WindowCreated/Changed/Destroyed.
// Dependencies: platform/Window.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Window.h"

namespace Platform {

/// What a backend learns about a window.
struct WindowInfo {
  HWND parent = 0;         // 0 for a top-level window
  RECT screenRect;         // outer rectangle in screen coordinates
  RECT clientScreenRect;   // client rectangle in screen coordinates
  RECT clientRect;         // client rectangle in the parent's client area (screen for a top-level window)
  uint32_t style = 0;
  bool visible = false;    // the window and all its ancestors are visible
  std::string title;
};

/// The display as a backend reports it; a refresh rate of 0 means unknown.
struct DisplayInfo {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int refreshRate = 0;
};

class WindowBackend {
public:
  virtual ~WindowBackend() = default;
  virtual const char* Name() const = 0;
  /// The current display mode; false when there is no display.
  virtual bool QueryDisplay(DisplayInfo* out) = 0;
  /// Owner thread: a window was made, changed place, size, visibility or
  /// title, or is gone.
  virtual void WindowCreated(HWND hwnd, const WindowInfo& info) {}
  virtual void WindowChanged(HWND hwnd, const WindowInfo& info) {}
  virtual void WindowDestroyed(HWND hwnd) {}
  /// Any thread: pixels of the client image changed inside area.
  virtual void ImagePresented(HWND hwnd, const RECT& area) {}
  /// The cursor shown over the windows changed (0 hides it).
  virtual void CursorChanged(HCURSOR cursor) {}
  /// The calling thread's descriptor of native events (-1: none), and
  /// reading what it has without blocking.
  virtual int NativeEventFd() { return -1; }
  virtual void PumpNativeEvents() {}
};

/// Installs the backend (null: the offscreen one). Call before the first
/// window is made; the caller keeps the object alive.
void SetWindowBackend(WindowBackend* backend);
WindowBackend& CurrentWindowBackend();

/// Describes the offscreen display (defaults: 1024 x 768, 32 bits, 60 Hz;
/// a refresh rate of 0 stands for a display that does not report one).
void SetOffscreenDisplay(int width, int height, int bitsPerPixel, int refreshRate);

namespace detail {
struct ImageData;
}

/// Exclusive access to a window's client image: 32-bit pixels 0x00RRGGBB,
/// rows top-down, Pitch() bytes apart, the client size (empty for a size
/// beyond 16384 x 16384 pixels). The image is locked from construction to
/// destruction (keep that short: the image is resized under the same
/// lock); it stays valid even when the window is destroyed meanwhile. Any
/// thread.
class ClientImage {
public:
  explicit ClientImage(HWND hwnd);
  ~ClientImage();
  ClientImage(const ClientImage&) = delete;
  ClientImage& operator=(const ClientImage&) = delete;

  /// False when the handle names no window.
  explicit operator bool() const { return mImage != nullptr; }
  int Width() const;
  int Height() const;
  /// Bytes from one row to the next.
  int Pitch() const;
  /// The first pixel; null for an empty image.
  uint32_t* Pixels();
  /// The pixel at (x, y); 0 outside the image.
  uint32_t Pixel(int x, int y) const;
  /// How often the image was presented.
  uint32_t PresentCount() const;

private:
  std::shared_ptr<detail::ImageData> mImage;
};

/// Tells the backend that area (null: all) of the client image holds a new
/// frame. False for a dead handle. Any thread; call it after the image's
/// ClientImage lock is given back.
bool PresentClientImage(HWND hwnd, const RECT* area);

}  // namespace Platform
