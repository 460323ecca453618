#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A stream over a private growable memory buffer (kind 21); its Stream is
/// GetInterface(12). Always open.
class MemoryStream : public Element {
public:
  static constexpr int kKind = Kind::MemoryStream;
  /// The content becomes a copy of length bytes; the position stays.
  virtual void SetData(const void* buffer, int length) = 0;
};

}  // namespace MRV2
