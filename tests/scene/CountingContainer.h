// A container that counts the walks of long lists, for tests that bound how
// often an operation reads or edits a large list.
#pragma once

#include "core/ElementContainer.h"
#include "core/ElementContainerImp.h"

namespace MRV2Test {

/// An ElementContainer that lends the iterators of a real one and counts
/// the walks of long lists: the iterators asked for while the container
/// holds at least kLong entries.
class CountingContainer final : public MRV2::ElementBase<MRV2::ElementContainer> {
public:
  static constexpr int kLong = 100;
  static inline int sReadWalks = 0;
  static inline int sEditWalks = 0;

  explicit CountingContainer(MRV2::Core* core) : ElementBase(core), mInner(new MRV2::ElementContainerImp(core)) {
    mInner->AddRef();
  }
  int Init() override { return mInner->Init(); }
  int Destroy() override {
    mInner->Release();
    return ElementBase::Destroy();
  }
  int GetKind() override { return MRV2::Kind::ElementContainer; }
  int GetArgument() override { return mInner->GetArgument(); }
  int SetArgument(int value) override { return mInner->SetArgument(value); }
  void* GetInterface(int id) override { return mInner->GetInterface(id); }
  MRV2::Iterator* GetIterator(int type, MRV2::ElementFilter* filter) override {
    MRV2::Iterator* it = mInner->GetIterator(type, filter);
    if (it && it->GetCount() >= kLong) {
      if (type == MRV2::IteratorType::Read) ++sReadWalks;
      if (type == MRV2::IteratorType::Edit) ++sEditWalks;
    }
    return it;
  }
  int ReleaseIterator(MRV2::Iterator** iterator) override { return mInner->ReleaseIterator(iterator); }
  int SetEntryMode(int mode) override { return mInner->SetEntryMode(mode); }
  int GetEntryMode() override { return mInner->GetEntryMode(); }

private:
  MRV2::ElementContainerImp* mInner;
};

}  // namespace MRV2Test
