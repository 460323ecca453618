#pragma once

namespace MRV2 {

/// An element's name (interface id 2).
class Name {
public:
  static constexpr int kInterfaceId = 2;
  virtual ~Name() = default;
  /// The name, or null when the element has none. Owned by the element.
  virtual const char* GetName() = 0;
  /// Stores a copy of name (null removes it). 0 = done, 1 = no copy made.
  virtual int SetName(const char* name) = 0;
};

}  // namespace MRV2
