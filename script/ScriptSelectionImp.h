#pragma once

#include "script/ScriptSelection.h"

namespace MRV2 {

class Core;

/// A selection whose container is made by the Core given at construction
/// when first needed, and released with the selection.
class ScriptSelectionImp : public ScriptSelection {
public:
  explicit ScriptSelectionImp(Core* core) : mCore(core) {}
  ~ScriptSelectionImp() override;
  ScriptSelectionImp(const ScriptSelectionImp&) = delete;
  ScriptSelectionImp& operator=(const ScriptSelectionImp&) = delete;

  ElementContainer* GetContainer() override;
  Iterator* GetIterator(int mode) override;
  int ReleaseIterator(Iterator** iterator) override;
  void SetContainer(ElementContainer* container) override;

  /// The container when one exists, without making it.
  ElementContainer* PeekContainer() const { return mContainer; }

protected:
  Core* mCore;

private:
  ElementContainer* mContainer = nullptr;
};

/// A new container (kind 3, one reference for the caller) holding the
/// elements of source in the same order; null for a null source or when it
/// cannot be made. source is left as it was.
ElementContainer* CopySelection(Core* core, ElementContainer* source);

}  // namespace MRV2
