// How an entry of a list, a container or an iterator holds its content.
//
//   mode 0      a counted element reference: storing AddRefs the element,
//               clearing Releases it
//   mode < 0    a plain pointer or integer value, not counted: stored as is,
//               clearing does nothing (the scene file reader uses -4 for
//               save indices)
//   mode n > 0  a private heap copy of n bytes taken from the given pointer:
//               storing allocates and copies, clearing frees the copy
#pragma once

#include <cstdint>

namespace MRV2 {

namespace EntryMode {
enum : int {
  /// Entries hold counted element references.
  Counted = 0,
  /// Entries hold plain integers (save indices read from a record).
  PlainIndex = -4,
};
}  // namespace EntryMode

/// The content a plain (negative mode) entry stores for an integer value.
inline void* PlainContent(int value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

/// The integer a plain (negative mode) entry holds.
inline int PlainValue(const void* content) { return static_cast<int>(reinterpret_cast<intptr_t>(content)); }

}  // namespace MRV2
