#include "script/ArgumentsImp.h"

namespace MRV2 {

int ArgumentsImp::Add(Variant* value) {
  if (mCount >= kMaxArguments) return 1;
  mItems[mCount++] = value;
  return 0;
}

Variant* ArgumentsImp::GetArgument(unsigned index) {
  if (index >= static_cast<unsigned>(mCount) || !mItems[index]) return &mEmpty;
  return mItems[index];
}

}  // namespace MRV2
