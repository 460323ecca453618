#pragma once

#include <cstdint>
#include <memory>

#include "core/Element.h"

namespace MRV2 {

class PageMemory;

/// The engine window's message pump and main loop (kind 150, a module):
/// other threads and components hand work to the engine thread through it.
class MessageModule : public Element {
public:
  static constexpr int kKind = Kind::MessageModule;
  /// Sends msg to the engine window and answers its result (the caller
  /// waits); 0 without a window. Any thread.
  virtual intptr_t SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) = 0;
  /// Posts msg to the engine window; nonzero when posted, 0 without a
  /// window. Any thread.
  virtual intptr_t PostMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) = 0;
  /// The engine thread's main loop; 0 when the queue delivers the quit
  /// message.
  virtual int RunMessageLoop() = 0;
  /// PostMessage(WM_APP + n, 0, 0).
  virtual int PostCommand(int n) = 0;
  /// The memory total of the page this module shows (core/PageMemory.h):
  /// the files of its levels and external content are charged to it as
  /// they load, and the images read from their own files (LoadBitmap,
  /// external bitmaps) their pixels while they are kept. Null when the module keeps none (each such load then has
  /// only its own budget). Any thread: the total is thread-safe, and the
  /// pointer stays the same for the module's life.
  virtual std::shared_ptr<PageMemory> GetPageMemory() = 0;
};

}  // namespace MRV2
