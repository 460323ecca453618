#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// Content kept in a file of its own and loaded on demand (interface id 36):
/// bitmaps and the levels of level-of-detail objects.
class ResourceIO {
public:
  static constexpr int kInterfaceId = InterfaceId::ResourceIO;
  virtual ~ResourceIO() = default;
  /// The local path of the content file, or null.
  virtual const char* GetResourcePath() = 0;
  /// Stores a copy of the path (null clears it). 0, 1 when no copy can be
  /// made.
  virtual int SetResourcePath(const char* path) = 0;
  /// Loads the content from the resource path. 0 on success.
  virtual int LoadResource() = 0;
  /// Drops the loaded content. 0 on success.
  virtual int UnloadResource() = 0;
};

}  // namespace MRV2
