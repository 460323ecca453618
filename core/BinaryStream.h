#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A stream over a local file (kind 16); its Stream is GetInterface(12).
/// Unbuffered: one file call per operation. The file is shared for
/// reading only: two read-only streams may have a file open at once, any
/// other pair fails to open with 17. Used by one thread at a time.
class BinaryStream : public Element {
public:
  static constexpr int kKind = Kind::BinaryStream;
  /// The file's path, null when unset.
  virtual const char* GetPath() = 0;
  /// Stores the path (null releases it). 0; 1 when no String can be made.
  virtual int SetPath(const char* text) = 0;
};

}  // namespace MRV2
