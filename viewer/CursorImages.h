// The viewer's eight cursors, drawn as two-colour 32 x 32 images.
#pragma once

#include "platform/Window.h"

namespace MRV2 {

/// Cursor resource ids of the viewer's cursors.
enum CursorResource : int {
  kCursorHandGrab = 202,
  kCursorHand = 203,
  kCursorFingerClick = 204,
  kCursorFinger = 205,
  kCursorMagnify = 206,
  kCursorArrow = 207,
  kCursorHourGlass = 208,
  kCursorHelp = 209,
};

/// Registers the eight cursor images as resources 202-209 of the module
/// instance, once per instance. Any thread.
void RegisterViewerCursors(Platform::HINSTANCE instance);

/// The image of one cursor resource (202-209); false for other ids.
bool DrawViewerCursor(int resourceId, Platform::CursorImage* out);

}  // namespace MRV2
