#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;

/// The nodes the visitor selected and drags with the mouse (kind 165, a
/// per-Core singleton). The operations the scene uses; the selection adds
/// its limits and drag settings.
class Selection : public Element {
public:
  static constexpr int kKind = Kind::Selection;
  /// Moves the selection by the mouse once per frame (called by the scene
  /// graph's update). 0.
  virtual int Update() = 0;
  /// An iterator over the selected entries (1 read, 2 append, 5 empty).
  virtual Iterator* GetEntries(int mode) = 0;
  virtual int ReleaseEntries(Iterator** iterator) = 0;
  /// Appends element at the end of the entries unless an entry holds it
  /// already. 0 appended; 1 for a null element, one already held, or an
  /// entry that cannot be made. Costs the same whatever the selection's
  /// size, but for the first add or remove after an iterator other than a
  /// read-only one was lent, which walks the entries once.
  virtual int AddEntry(Element* element) = 0;
  /// Removes the first entry holding element; the others keep their order.
  /// 0 removed; 1 for a null element or one no entry holds. Costs the same
  /// whatever the selection's size (as AddEntry).
  virtual int RemoveEntry(Element* element) = 0;
  /// Radians of turn per normalised unit of pointer travel, per axis (3).
  virtual void SetRotationFactorX(float factor) = 0;
  virtual float GetRotationFactorX() = 0;
  virtual void SetRotationFactorY(float factor) = 0;
  virtual float GetRotationFactorY() = 0;
  virtual void SetRotationFactorZ(float factor) = 0;
  virtual float GetRotationFactorZ() = 0;
  /// The box moved nodes stay in (stored as given; unbounded at first).
  virtual void SetSelectionMinX(float value) = 0;
  virtual float GetSelectionMinX() = 0;
  virtual void SetSelectionMaxX(float value) = 0;
  virtual float GetSelectionMaxX() = 0;
  virtual void SetSelectionMinY(float value) = 0;
  virtual float GetSelectionMinY() = 0;
  virtual void SetSelectionMaxY(float value) = 0;
  virtual float GetSelectionMaxY() = 0;
  virtual void SetSelectionMinZ(float value) = 0;
  virtual float GetSelectionMinZ() = 0;
  virtual void SetSelectionMaxZ(float value) = 0;
  virtual float GetSelectionMaxZ() = 0;
  /// Whether a move may change x, y, z (nonzero: allowed; all at first).
  /// The setters choose the drag plane again.
  virtual void SetSelectionMoveDirectionX(int allowed) = 0;
  virtual int GetSelectionMoveDirectionX() = 0;
  virtual void SetSelectionMoveDirectionY(int allowed) = 0;
  virtual int GetSelectionMoveDirectionY() = 0;
  virtual void SetSelectionMoveDirectionZ(int allowed) = 0;
  virtual int GetSelectionMoveDirectionZ() = 0;
  /// The drag of button state 0-3 (none, left, right, both): 1 move, 2-5
  /// turn, others nothing. States above 3 are ignored (the getter: 0).
  virtual void SetSelectionMouseKeyMode(int state, int mode) = 0;
  virtual int GetSelectionMouseKeyMode(int state) = 0;
};

}  // namespace MRV2
