/*
 * Holds an int, initially 0, with an optional String name whose reference it keeps until
 * destruction.
 */
#pragma once

#include "core/Integer.h"
#include "core/String.h"

namespace MRV2 {

class IntegerImp final : public ElementBase<Integer> {
public:
  explicit IntegerImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::Integer; }
  int GetValue() override { return mValue; }
  void SetValue(int value) override { mValue = value; }
  // An unnamed integer has no String, so null is answered without touching it.
  const char* GetName() override { return mName ? mName->GetText() : nullptr; }
  int SetName(const char* name) override;

private:
  ~IntegerImp() override { ReleaseAndClear(mName); }

  int mValue = 0;
  String* mName = nullptr;
};

}  // namespace MRV2
