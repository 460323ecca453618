#pragma once

#include "core/AtomicRefCount.h"
#include "scene/InterpolationManager.h"

namespace MRV2 {

class ElementContainer;
class InformationProbe;
class Node;

class InterpolationManagerImp final : public SharedElementBase<InterpolationManager> {
public:
  explicit InterpolationManagerImp(Core* core) : SharedElementBase(core) {}

  /// Makes the record list; 1 when it cannot be made.
  int Init() override;
  /// Gives back the references the records hold, releases the list, clears
  /// the Core's kind-175 entry when it is this object, deletes it. 0.
  int Destroy() override;
  int GetKind() override { return Kind::InterpolationManager; }

  Iterator* GetEntries(int mode) override;
  int ReleaseEntries(Iterator** iterator) override;
  int Update(int timeStepMs) override;

  /// Drops every record that moves node or aims at it, giving back the
  /// references it holds. The scene graph calls it when it removes a node,
  /// so a removed node is neither moved nor kept alive by a pending move.
  void CancelNode(Node* node);

  /// Gives back the two node references a record holds and clears them.
  static void ReleaseRecordNodes(InformationProbe* record);

private:
  ~InterpolationManagerImp() override = default;

  ElementContainer* mRecords = nullptr;
};

/// The InterpolationManagerImp behind a manager element, or null.
InterpolationManagerImp* InterpolationManagerImpOf(Element* element);

}  // namespace MRV2
