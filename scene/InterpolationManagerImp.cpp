/*
 * Moves nodes towards their targets, one record per move, and keeps the node references those
 * records hold in balance. The list owns the order of work, while two maps find a node's records
 * without walking it. Update advances the running records and marks those whose time is up;
 * CancelNode marks records as finished at once. Marked records leave the list only in Sweep, which
 * runs at the end of Update or before GetEntries hands out an iterator.
 */
#include "scene/InterpolationManagerImp.h"

#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/InformationProbe.h"
#include "core/Math3D.h"
#include "scene/Node.h"

namespace MRV2 {

namespace {

enum RecordInteger : unsigned { kState = 0, kDuration = 1, kElapsed = 2 };
enum RecordFunction : unsigned { kMovingNode = 0, kTargetNode = 1 };
constexpr int kRunning = 0;
constexpr int kFinished = -1;

// Function values hold plain element pointers stored as integers; an index the record doesn't have
// gives null.
Node* RecordNode(InformationProbe* record, unsigned which) {
  if (!record || record->GetFunctionCount() <= which) return nullptr;
  return KindCastAs<Node>(reinterpret_cast<Element*>(record->GetFunction(which)));
}

}  // namespace

InterpolationManagerImp* InterpolationManagerImpOf(Element* element) {
  return dynamic_cast<InterpolationManagerImp*>(element);
}

int InterpolationManagerImp::Init() {
  mRecords = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mRecords) return 1;
  // This reference keeps the list until ReleaseAndClear in Destroy gives it back.
  mRecords->AddRef();
  return 0;
}

int InterpolationManagerImp::Destroy() {
  // The records hold bare pointers, so the node references must be given back while the list can
  // still be walked.
  if (mRecords) {
    ScopedIterator it(mRecords, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd(); it->Next())
        ReleaseRecordNodes(KindCastAs<InformationProbe>(static_cast<Element*>(it->GetCurrent())));
  }
  ReleaseAndClear(mRecords);
  mByMoving.clear();
  mByTarget.clear();
  if (mCore->GetInstance(Kind::InterpolationManager) == this) mCore->SetInstance(Kind::InterpolationManager, nullptr);
  delete this;
  return 0;
}

Iterator* InterpolationManagerImp::GetEntries(int mode) {
  if (mSweepPending) Sweep();
  return mRecords ? mRecords->GetIterator(mode) : nullptr;
}

int InterpolationManagerImp::ReleaseEntries(Iterator** iterator) {
  if (mRecords && iterator) mRecords->ReleaseIterator(iterator);
  return 0;
}

void InterpolationManagerImp::ReleaseRecordNodes(InformationProbe* record) {
  if (!record) return;
  for (unsigned which : {kMovingNode, kTargetNode}) {
    Node* node = RecordNode(record, which);
    if (!node) continue;
    // Cleared before the release, so the record never names a node that Release may have
    // destroyed, and a second call releases nothing.
    record->SetFunction(which, 0);
    node->Release();
  }
}

int InterpolationManagerImp::Update(int timeStepMs) {
  if (!mRecords) return 0;
  bool anyFinished = false;
  {
    // This walk only marks finished records; Sweep removes them after this iterator's scope has
    // closed.
    ScopedIterator it(mRecords, IteratorType::Read);
    if (!it) return 0;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* record = KindCastAs<InformationProbe>(static_cast<Element*>(it->GetCurrent()));
      if (!record || record->GetInteger(kState) != kRunning) continue;
      unsigned elapsed = static_cast<unsigned>(record->GetInteger(kElapsed)) + static_cast<unsigned>(timeStepMs);
      record->SetInteger(kElapsed, static_cast<int>(elapsed));
      Node* moving = RecordNode(record, kMovingNode);
      Node* target = RecordNode(record, kTargetNode);
      if (!moving || !target) continue;

      Matrix4x4 start;
      record->GetMatrix(0, &start);
      Matrix4x4 world;
      // Read anew each frame, so a target that moves is followed, while the start stays fixed.
      target->GetWorldMatrix(world.m);
      Quat goal;
      MatrixToQuaternion(goal, world);
      unsigned duration = static_cast<unsigned>(record->GetInteger(kDuration));
      // 250 of 1000 ms gives 0.25; a duration of 0 gives 1, so the node arrives at the first
      // update.
      float t = duration ? static_cast<float>(elapsed) / static_cast<float>(duration) : 1.0f;
      Quat rotation = goal;
      if (t < 1.0f) {
        Quat from;
        MatrixToQuaternion(from, start);
        QuaternionSlerp(rotation, from, goal, t);
      }
      Matrix4x4 result;
      QuaternionToMatrix(result, rotation);
      // Elements 12 to 14 are the translation: from 10 to 30 at t 0.25 gives 15. From t 1 on the
      // target's own values are taken, free of rounding.
      for (int i = 12; i < 15; ++i)
        result.m[i] = t < 1.0f ? start.m[i] + t * (world.m[i] - start.m[i]) : world.m[i];

      // A node without a parent (a scene root) is never moved.
      Node* parent = moving->GetParent();
      if (!parent) continue;
      Matrix4x4 parentInverse;
      parent->GetWorldMatrix(parentInverse.m);
      MatrixInvertAffine(parentInverse);
      // The result is a world matrix; the parent's inverse turns it into the local one the node
      // stores.
      MatrixMultiplyInPlace(result, parentInverse);
      moving->SetLocalMatrix(-1, result.m);
      moving->UpdateWorldMatrix();
      if (elapsed >= duration) {
        record->SetInteger(kState, kFinished);
        anyFinished = true;
      }
    }
  }
  if (anyFinished || mSweepPending) Sweep();
  return 0;
}

void InterpolationManagerImp::Sweep() {
  mSweepPending = false;
  ScopedIterator it(mRecords, IteratorType::Edit);
  if (!it) return;
  it->First();
  while (!it->IsEnd()) {
    auto* record = KindCastAs<InformationProbe>(static_cast<Element*>(it->GetCurrent()));
    if (record && record->GetInteger(kState) == kFinished) {
      // Untrack finds the map entries through the node pointers, which ReleaseRecordNodes clears,
      // so it must come first.
      Untrack(record);
      ReleaseRecordNodes(record);
      // Removal takes the place of Next: the loop tests the iterator again without advancing it.
      it->RemoveCurrent();
    } else {
      it->Next();
    }
  }
}

void InterpolationManagerImp::CancelNode(Node* node) {
  if (!mRecords || !node) return;
  // Collected first, because Untrack erases from the very maps and sets being read here.
  std::vector<InformationProbe*> cancelled;
  if (auto moving = mByMoving.find(node); moving != mByMoving.end()) cancelled.push_back(moving->second);
  if (auto aiming = mByTarget.find(node); aiming != mByTarget.end())
    cancelled.insert(cancelled.end(), aiming->second.begin(), aiming->second.end());
  // A record moving the node towards itself is found twice: the second time
  // it names no node any more.
  for (InformationProbe* record : cancelled) {
    Untrack(record);
    record->SetInteger(kState, kFinished);
    ReleaseRecordNodes(record);
  }
  // The records stay in the list, marked finished so that Update passes over them until the sweep.
  if (!cancelled.empty()) mSweepPending = true;
}

InformationProbe* InterpolationManagerImp::RecordOf(Node* node) {
  auto found = mByMoving.find(node);
  return found == mByMoving.end() ? nullptr : found->second;
}

void InterpolationManagerImp::Track(InformationProbe* record) {
  // A node has one moving entry, so a later record replaces an earlier one; a target can have
  // many.
  if (Node* moving = RecordNode(record, kMovingNode)) mByMoving[moving] = record;
  if (Node* target = RecordNode(record, kTargetNode)) mByTarget[target].insert(record);
}

void InterpolationManagerImp::Untrack(InformationProbe* record) {
  if (Node* moving = RecordNode(record, kMovingNode)) {
    auto found = mByMoving.find(moving);
    // The entry may already belong to a newer record for the same node, which must stay findable.
    if (found != mByMoving.end() && found->second == record) mByMoving.erase(found);
  }
  if (Node* target = RecordNode(record, kTargetNode)) {
    auto found = mByTarget.find(target);
    if (found != mByTarget.end()) {
      found->second.erase(record);
      // Empty sets go too, so no key outlives the last record aiming at its node.
      if (found->second.empty()) mByTarget.erase(found);
    }
  }
}

}  // namespace MRV2
