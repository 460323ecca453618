#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A byte buffer (kind 119). Its record: uint32 size, then the bytes.
class Buffer : public Element {
public:
  static constexpr int kKind = Kind::Buffer;
  /// The bytes, null while the buffer is empty.
  virtual void* GetData() = 0;
  /// Replaces the content by a copy. (null, 0) empties it; (null, n > 0) is
  /// refused with 1; 2 = out of memory (content unchanged).
  virtual int Set(const void* data, unsigned size) = 0;
  /// Appends size bytes. data null: 1 when size is not 0, else 0, nothing
  /// changed; 2 = out of memory.
  virtual int Append(const void* data, unsigned size) = 0;
  virtual unsigned GetSize() = 0;
  /// New size; new bytes are zero. 2 = out of memory (content unchanged).
  virtual int Resize(unsigned size) = 0;
};

}  // namespace MRV2
