/*
 * Holds the name and the value as two String pointers that start null. A getter answers null while
 * its String is unset, and the destructor releases both, so neither outlives the element.
 */
#pragma once

#include "core/Case.h"
#include "core/String.h"

namespace MRV2 {

class CaseImp final : public ElementBase<Case> {
public:
  explicit CaseImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::Case; }
  const char* GetName() override { return mName ? mName->GetText() : nullptr; }
  int SetName(const char* text) override;
  const char* GetValue() override { return mValue ? mValue->GetText() : nullptr; }
  int SetValue(const char* text) override;

private:
  ~CaseImp() override {
    ReleaseAndClear(mName);
    ReleaseAndClear(mValue);
  }

  String* mName = nullptr;
  String* mValue = nullptr;
};

}  // namespace MRV2
