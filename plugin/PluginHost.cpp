/*
 * Connects one engine host to the browser that embeds it: messages go in to the engine window,
 * page requests go out to the browser. StartEngineThread must run first, because it records the
 * page thread's id, against which the two outgoing calls check their caller. Messages to the
 * engine are dropped unless it is ready and has a window.
 */
#include "plugin/PluginHost.h"

#include <cstdlib>
#include <limits>

#include "platform/MessageQueue.h"
#include "platform/npapi/Base64.h"
#include "plugin/PluginBase.h"

namespace MRV2::Npapi {

// Before StartEngineThread the stored id is 0, so every thread counts as foreign and browser calls
// are refused.
bool PluginHost::OnPageThread() const { return mPageThread != 0 && mPageThread == Platform::GetCurrentThreadId(); }

bool PluginHost::StartEngineThread(Platform::HWND hostWindow) {
  // The id and "hwnd" are set before the thread exists, so the engine thread can never start
  // without them.
  mPageThread = Platform::GetCurrentThreadId();
  SetIntProperty("hwnd", static_cast<int>(hostWindow));
  return MRV2::ChildWindow::StartEngineThread(hostWindow);
}

intptr_t PluginHost::SendToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!IsReady()) return 0;
  const Platform::HWND engine = EngineHwnd();
  return engine ? Platform::SendMessage(engine, message, wParam, lParam) : 0;
}

bool PluginHost::PostToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!IsReady()) return false;
  const Platform::HWND engine = EngineHwnd();
  return engine && Platform::PostMessage(engine, message, wParam, lParam);
}

int PluginHost::OpenUrlInNewWindow(const char* url) {
  // The browser takes calls on its own thread only.
  if (!OnPageThread()) return 1;
  NPN_GetURL(mInstance, url, "_blank");
  return 0;
}

// The text is encoded into a temporary buffer that lives only for the browser call; its length
// excludes the spare byte.
int PluginHost::PostDataToNewWindow(const char* url, const void* data, int length) {
  if (!OnPageThread() || length < 0 || (length > 0 && !data)) return 1;
  const size_t size = Platform::Base64EncodedSize(static_cast<size_t>(length));
  // The browser takes a 32-bit length; a larger encoded size would be cut by the cast below.
  if (size > std::numeric_limits<uint32_t>::max()) return 1;
  // One byte more, so that an empty post still has a buffer.
  char* buffer = static_cast<char*>(std::malloc(size + 1));
  if (!buffer) return 1;
  const char* encoded =
      PL_Base64Encode(length > 0 ? static_cast<const char*>(data) : "", static_cast<uint32_t>(length), buffer);
  if (encoded)
    NPN_PostURLNotify(mInstance, url, "_blank", static_cast<uint32_t>(size), buffer, 0, nullptr);
  std::free(buffer);
  return 0;
}

}  // namespace MRV2::Npapi
