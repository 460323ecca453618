// The element side every array implementation shares: the interface ids,
// the Element argument as storage format, the save index and the lifetime
// of the store.
#pragma once

#include "core/Crunch.h"
#include "core/Element.h"
#include "core/IO.h"
#include "scene/ArrayStore.h"

namespace MRV2 {

template <class I>
class ArrayElement : public ElementBase<I>, public Crunch, public IO, public ArrayStore {
public:
  /// Enters the edit form; 1 when the list cannot be made.
  int Init() override { return SetEditing(1) == 0 ? 0 : 1; }
  /// Frees every element and the list, then deletes the array. 0.
  int Destroy() override {
    ReleaseStore();
    delete this;
    return 0;
  }
  int GetKind() override { return I::kKind; }
  /// The storage format (or, for a FaceArray, how the indices are read).
  int GetArgument() override { return mFormat; }
  void* GetInterface(int id) override {
    if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
    if (id == InterfaceId::IO) return static_cast<IO*>(this);
    if (id == InterfaceId::Array) return static_cast<Array*>(this);
    return nullptr;
  }

  // The class interface's forwarders to the Array side.
  void* GetData() override { return ArrayStore::GetData(); }
  int GetCount() override { return ArrayStore::GetCount(); }

  // Crunch: the scene graph converts arrays itself; no pass does anything.
  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }

protected:
  ArrayElement(Core* core, int valueSize) : ElementBase<I>(core), ArrayStore(core, valueSize) {}

  int mSaveIndex = -1;
};

}  // namespace MRV2
