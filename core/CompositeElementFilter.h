#pragma once

#include "core/ElementFilter.h"

namespace MRV2 {

/// Passes the elements that every one of its sub-filters passes, asking
/// them in the order they were added (kind 141). An empty composite passes
/// everything.
class CompositeElementFilter : public ElementFilter {
public:
  static constexpr int kKind = Kind::CompositeElementFilter;
  /// Adds a sub-filter. The composite takes its own reference (the caller
  /// keeps its own). 0; 1 for null, for the composite itself, or when the
  /// filter cannot be stored.
  virtual int AddFilter(ElementFilter* filter) = 0;
};

}  // namespace MRV2
