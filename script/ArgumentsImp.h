#pragma once

#include "script/Arguments.h"
#include "script/VariantImp.h"

namespace MRV2 {

/// Up to kMaxArguments values of one call, not owned, and an empty value of
/// its own for reads past the end.
class ArgumentsImp final : public Arguments {
public:
  static constexpr int kMaxArguments = 20;

  ArgumentsImp() = default;
  ArgumentsImp(const ArgumentsImp&) = delete;
  ArgumentsImp& operator=(const ArgumentsImp&) = delete;

  /// Adds a value at the end. 0, or 1 when the list is full (the value is
  /// dropped).
  int Add(Variant* value) {
    if (mCount >= kMaxArguments) return 1;
    mItems[mCount++] = value;
    return 0;
  }

  int GetCount() override { return mCount; }
  Variant* GetArgument(unsigned index) override;

private:
  // Only the first mCount are ever read, so a call's list is not cleared
  // when it is made.
  Variant* mItems[kMaxArguments];
  int mCount = 0;
  VariantImp mEmpty;
};

}  // namespace MRV2
