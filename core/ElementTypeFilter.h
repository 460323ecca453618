#pragma once

#include "core/ElementFilter.h"

namespace MRV2 {

/// Passes the elements whose GetArgument equals the wanted value, whatever
/// their kind (kind 6). The scene file writer uses it to pick, among the
/// elements of one kind, those made with a given argument.
class ElementTypeFilter : public ElementFilter {
public:
  static constexpr int kKind = Kind::ElementTypeFilter;
  /// The wanted argument value (initially 0).
  virtual int GetType() = 0;
  virtual void SetType(int value) = 0;
};

}  // namespace MRV2
