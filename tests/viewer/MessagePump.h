// Serving the engine window on the test thread, for the viewer tests that
// run the engine's modules there.
#pragma once

#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace ViewerTest {

/// Serves the messages waiting for this thread's windows.
inline void Pump() {
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
}

}  // namespace ViewerTest
