#pragma once

#include "core/Element.h"

namespace MRV2 {

/// One directory record of an archive (kind 18): a name, the absolute
/// offset of the entry's data and its stored size. Also used alone as a
/// byte range of any stream (raw-mode entry streams).
///
/// Record (IO, interface 13): a String record for the name (u16 length
/// counting the terminating zero, 0 = no name, then the bytes), u32 offset,
/// u32 stored size, little-endian. An entry without a name is written with
/// the empty name.
class ArchiveEntry : public Element {
public:
  static constexpr int kKind = Kind::ArchiveEntry;
  /// The name, null when none. Owned by the entry.
  virtual const char* GetName() = 0;
  /// Copies the name in (null removes it). 0; 1 when no String can be made.
  virtual int SetName(const char* text) = 0;
  /// Absolute offset of the data.
  virtual int GetOffset() = 0;
  virtual int SetOffset(int offset) = 0;
  /// Stored size of the data in bytes (8 + packed or stored length for
  /// entry data, the byte count for a range).
  virtual int GetSize() = 0;
  virtual int SetSize(int size) = 0;
};

}  // namespace MRV2
