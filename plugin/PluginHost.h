// The plug-in's engine host: the control's engine host with the browser's
// ways of opening a page and posting data.
#pragma once

#include "control/ChildWindow.h"
#include "platform/npapi/NpApi.h"

namespace MRV2::Npapi {

/// The engine host of one plug-in instance. It keeps the instance's Core,
/// properties and engine thread as the control's host does; the page
/// thread is the browser's.
class PluginHost final : public MRV2::ChildWindow {
public:
  explicit PluginHost(NPP instance) : mInstance(instance) {}

  /// Stores "hwnd" = hostWindow, then starts the engine thread as the
  /// control's host does. False when the thread cannot start. Page thread.
  bool StartEngineThread(Platform::HWND hostWindow);
  /// Sends a message to the engine window while the engine runs; its
  /// answer, else 0. Page thread.
  intptr_t SendToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam);
  /// Posts a message to the engine window while the engine runs; true
  /// when it was queued. Any thread.
  bool PostToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam);

  /// Asks the browser to open url in a new window. 0; 1 (nothing done)
  /// from another thread than the page thread.
  int OpenUrlInNewWindow(const char* url) override;
  /// Posts data, Base64 encoded, to url in a new window. 0; 1 (nothing
  /// done) from another thread than the page thread or for a negative or
  /// too large length.
  int PostDataToNewWindow(const char* url, const void* data, int length) override;

private:
  bool OnPageThread() const;

  NPP mInstance;
  uint32_t mPageThread = 0;
};

}  // namespace MRV2::Npapi
