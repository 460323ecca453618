#pragma once

#include "core/StaticElementArray.h"

namespace MRV2 {

class StaticElementArrayImp final : public ElementBase<StaticElementArray> {
public:
  explicit StaticElementArrayImp(Core* core) : ElementBase(core) {}

  /// Empties the array (releasing its elements unless weak), then deletes it.
  int Destroy() override;
  int GetKind() override { return Kind::StaticElementArray; }

  int SetArray(Element** elements, unsigned count) override;
  int GetArray(Element*** elements, unsigned* count) override;
  int SetWeak(int weak) override {
    mWeak = weak;
    return 0;
  }
  int GetWeak() override { return mWeak; }

  /// Direct access for the array iterator, which indexes the block without
  /// a call per step.
  Element** Block() const { return mElements; }
  unsigned Count() const { return mCount; }

private:
  Element** mElements = nullptr;
  unsigned mCount = 0;
  int mWeak = 0;
};

/// The StaticElementArrayImp behind an array (every kind-8 element is one).
inline StaticElementArrayImp* Imp(StaticElementArray* array) { return static_cast<StaticElementArrayImp*>(array); }

}  // namespace MRV2
