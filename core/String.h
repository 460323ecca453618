#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A text element (kind 2): every name and text crosses interfaces in one.
/// Its record: uint16 length including the terminating zero (0 = no text),
/// then the bytes.
class String : public Element {
public:
  static constexpr int kKind = Kind::String;
  /// The text, null while none was ever set.
  virtual const char* GetText() = 0;
  /// Replaces the text by a copy (null counts as empty). 0 = done, 1 = out
  /// of memory (the String is then without text).
  virtual int Set(const char* text) = 0;
  /// Appends text (null counts as empty). 0 = done, 1 = out of memory (the
  /// old text stays).
  virtual int Append(const char* text) = 0;
  /// Characters without the terminator; 0 when there is no text.
  virtual int GetLength() = 0;
  /// Ends the text at position (0 <= position <= length). 1 when position is
  /// beyond the length or there is no text.
  virtual int Truncate(int position) = 0;
};

}  // namespace MRV2
