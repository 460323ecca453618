#pragma once

#include <unordered_map>

#include "core/Math3D.h"
#include "interfaces/Selection.h"

namespace MRV2 {

class ElementContainer;
class InformationProbe;
class List;
class ListEntry;
class Mouse;
class Node;

class SelectionImp final : public ElementBase<Selection> {
public:
  explicit SelectionImp(Core* core);
  /// Makes the entry list; 1 when it cannot be made.
  int Init() override;
  /// Releases the entries and leaves the Core's instance slot when it is
  /// the registered one.
  int Destroy() override;
  int GetKind() override { return Kind::Selection; }

  int Update() override;
  Iterator* GetEntries(int mode) override;
  int ReleaseEntries(Iterator** iterator) override;
  int AddEntry(Element* element) override;
  int RemoveEntry(Element* element) override;
  void SetRotationFactorX(float f) override { mTurnFactor[0] = f; }
  float GetRotationFactorX() override { return mTurnFactor[0]; }
  void SetRotationFactorY(float f) override { mTurnFactor[1] = f; }
  float GetRotationFactorY() override { return mTurnFactor[1]; }
  void SetRotationFactorZ(float f) override { mTurnFactor[2] = f; }
  float GetRotationFactorZ() override { return mTurnFactor[2]; }
  void SetSelectionMinX(float v) override { mBox[0] = v; }
  float GetSelectionMinX() override { return mBox[0]; }
  void SetSelectionMaxX(float v) override { mBox[1] = v; }
  float GetSelectionMaxX() override { return mBox[1]; }
  void SetSelectionMinY(float v) override { mBox[2] = v; }
  float GetSelectionMinY() override { return mBox[2]; }
  void SetSelectionMaxY(float v) override { mBox[3] = v; }
  float GetSelectionMaxY() override { return mBox[3]; }
  void SetSelectionMinZ(float v) override { mBox[4] = v; }
  float GetSelectionMinZ() override { return mBox[4]; }
  void SetSelectionMaxZ(float v) override { mBox[5] = v; }
  float GetSelectionMaxZ() override { return mBox[5]; }
  void SetSelectionMoveDirectionX(int allowed) override;
  int GetSelectionMoveDirectionX() override { return mMove[0]; }
  void SetSelectionMoveDirectionY(int allowed) override;
  int GetSelectionMoveDirectionY() override { return mMove[1]; }
  void SetSelectionMoveDirectionZ(int allowed) override;
  int GetSelectionMoveDirectionZ() override { return mMove[2]; }
  void SetSelectionMouseKeyMode(int state, int mode) override;
  int GetSelectionMouseKeyMode(int state) override;

private:
  /// Calls f(node, probe) for every selected node (probe made on first use).
  template <class F>
  void EachNode(F&& f);
  /// Where the pointer's ray meets the drag plane; the last hit when it
  /// does not.
  Vector3 PlaneHit(Mouse* mouse);
  void ChooseDragPlane();
  void StartMove(Mouse* mouse);
  void StepMove(Mouse* mouse);
  void StartTurn(Mouse* mouse);
  void StepTurn(Mouse* mouse, int mode);
  /// The entries' list form, with the index rebuilt from it when the entries
  /// were edited through GetEntries or the list is another one; null when
  /// the list form cannot be had. The list iterator lent for it is given
  /// back before the call returns.
  List* IndexedList();

  Vector3 mPlane[3] = {};
  Vector3 mAnchor{0, 0, 0};
  Vector3 mPlaneHit{0, 0, 0};
  Vector3 mStartHit{0, 0, 0};
  Vector3 mCurrentHit{0, 0, 0};
  ElementContainer* mEntries = nullptr;
  /// Where each selected element's first entry stands in mIndexedList, and
  /// how many entries hold it (more than one only after edits through
  /// GetEntries). Valid while mIndexValid; the entries hold the elements and
  /// the list holds the entries, so the pointers stay alive while it is.
  struct IndexSlot {
    ListEntry* first = nullptr;
    int count = 0;
  };
  std::unordered_map<Element*, IndexSlot> mIndex;
  List* mIndexedList = nullptr;
  bool mIndexValid = false;
  int mKeyModes[4] = {0, 1, 5, 0};
  int mLastState = 0;
  int mMajorAxis = 3;
  int mSecondAxis = 1;
  int mMove[3] = {1, 1, 1};
  float mTravel[2] = {0, 0};
  float mLastPointer[2] = {0, 0};
  float mBox[6];
  float mTurnFactor[3] = {3.0f, 3.0f, 3.0f};
};

}  // namespace MRV2
