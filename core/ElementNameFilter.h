#pragma once

#include "core/ElementFilter.h"

namespace MRV2 {

/// Passes elements by a text (kind 7). The matching mode is the element's
/// argument (Create(7, mode) or SetArgument):
///   mode 1   the element is a String whose text matches the filter text as
///            a pattern ('*' matches any run, letters without regard to case)
///   other    the element answers Name with a name equal to the filter text
///            without regard to case
/// Nothing passes while no filter text is set.
class ElementNameFilter : public ElementFilter {
public:
  static constexpr int kKind = Kind::ElementNameFilter;
  /// The filter text, null when unset.
  virtual const char* GetText() = 0;
  /// Copies text in; null removes it. 0, or 1 when the text cannot be kept.
  virtual int SetText(const char* text) = 0;
};

}  // namespace MRV2
