#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The download worker (kind 132, a per-Core singleton): runs the download
/// queue's jobs on a thread of its own.
class FileDownloader : public Element {
public:
  static constexpr int kKind = Kind::FileDownloader;
  /// Starts the worker thread. Engine thread.
  virtual int Start() = 0;
  /// Stops the worker thread and waits for it. Engine thread.
  virtual int Stop() = 0;
};

}  // namespace MRV2
