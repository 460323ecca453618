#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A local file that belongs to the scene as an external resource (kind
/// 49): the scene save copies each named file into the saved archive. Files
/// are never written into the scene record. Answers Crunch (6) and IO (13),
/// whose passes and record do nothing. Engine thread only.
class File : public Element {
public:
  static constexpr int kKind = Kind::File;
  /// The file name, or null while none was set. Owned by the element.
  virtual const char* GetFileName() = 0;
  /// Stores a copy of text (null is taken as ""). True; false when the copy
  /// cannot be allocated (the File then has no name).
  virtual bool SetFileName(const char* text) = 0;
};

}  // namespace MRV2
