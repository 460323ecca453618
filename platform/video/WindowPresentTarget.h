// Drawing layer: presenting into the windows of the window layer.
//
// The present target that hands the drawing layer each window's client
// image (platform/WindowBackend.h): the image is locked from BeginPresent to
// EndPresent, and EndPresent tells the window backend which part changed
// (the offscreen backend counts it; a native backend shows it). Window
// handles are the window layer's 32-bit handles.
#pragma once

#include "platform/video/Present.h"

namespace Platform::Video {

class WindowPresentTarget final : public PresentTarget {
public:
  /// False for a handle that names no window or a window without pixels.
  bool BeginPresent(WindowHandle window, ClientImage* image, int* screenX, int* screenY) override;
  void EndPresent(WindowHandle window, const RECT& changed) override;

  /// The process-wide instance.
  static WindowPresentTarget& Instance();
};

/// Makes presenting go to the window layer's client images
/// (SetPresentTarget with the process-wide WindowPresentTarget).
void PresentIntoWindows();

}  // namespace Platform::Video
