#pragma once

#include <unordered_map>
#include <unordered_set>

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

  /// Drops the records cancelled since the last walk first.
  Iterator* GetEntries(int mode) override;
  int ReleaseEntries(Iterator** iterator) override;
  int Update(int timeStepMs) override;

  /// Drops every record that moves node or aims at it, giving back the
  /// references it holds. The scene graph calls it when it removes a node,
  /// so a removed node is neither moved nor kept alive by a pending move.
  /// Constant time for each record it drops: the records leave the list in
  /// one pass at the next walk (GetEntries or Update).
  void CancelNode(Node* node);

  /// The record that moves node, among those noted with Track; null when
  /// there is none. Constant time, so that matching every node of a large
  /// scene does not walk the list once per node.
  InformationProbe* RecordOf(Node* node);
  /// Notes the record under the nodes it names now (function values 0 and
  /// 1), for RecordOf and CancelNode. Call it after setting them.
  void Track(InformationProbe* record);
  /// Forgets what Track noted of the record; call it before its nodes
  /// change or are given back.
  void Untrack(InformationProbe* record);

  /// Gives back the two node references a record holds and clears them.
  static void ReleaseRecordNodes(InformationProbe* record);

private:
  ~InterpolationManagerImp() override = default;

  /// Removes the finished and cancelled records from the list, giving back
  /// their node references.
  void Sweep();

  ElementContainer* mRecords = nullptr;
  /// The tracked records by the node they move and by the node they aim at.
  std::unordered_map<Node*, InformationProbe*> mByMoving;
  std::unordered_map<Node*, std::unordered_set<InformationProbe*>> mByTarget;
  /// Whether cancelled records wait in the list for the next sweep.
  bool mSweepPending = false;
};

/// The InterpolationManagerImp behind a manager element, or null.
InterpolationManagerImp* InterpolationManagerImpOf(Element* element);

}  // namespace MRV2
