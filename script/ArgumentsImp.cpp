/*
 * Answers reads past the end, and null entries, with the list's own empty value.
 */
#include "script/ArgumentsImp.h"

namespace MRV2 {

Variant* ArgumentsImp::GetArgument(unsigned index) {
  if (index >= static_cast<unsigned>(mCount) || !mItems[index]) return &mEmpty;
  return mItems[index];
}

}  // namespace MRV2
