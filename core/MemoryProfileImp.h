#pragma once

#include "core/MemoryProfile.h"

namespace MRV2 {

class String;

class MemoryProfileImp final : public ElementBase<MemoryProfile> {
public:
  explicit MemoryProfileImp(Core* core) : ElementBase(core) {}

  /// Removes the name and clears the Core's instance entry when this is the
  /// registered profile, then deletes it.
  int Destroy() override;
  int GetKind() override { return Kind::MemoryProfile; }

  intptr_t GetValue() override { return mValue; }
  void SetValue(intptr_t value) override { mValue = value; }
  const char* GetName() override;
  int SetName(const char* name) override;
  int GetNumber() override { return mNumber; }
  void SetNumber(int number) override { mNumber = number; }

private:
  intptr_t mValue = 0;
  String* mName = nullptr;
  int mNumber = -1;
};

}  // namespace MRV2
