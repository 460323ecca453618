#pragma once

#include "core/Element.h"

namespace MRV2 {

class BPlanTool;
class BRoomManager;
class ElementFilter;
class Iterator;

/// One storey of a building plan (kind 69): numbered values, the corner
/// points and walls, the room managers, a build state and a dirty word.
/// Answers IO (13). Thread of the plan that owns it.
///
/// Values: 1 wall-building parameter, 2 inner and 3 outer wall thickness,
/// 4 storey height, 5 elevation; read-only 6 to 11 the bounds (min x, y, z,
/// max x, y, z) and 12 to 14 their centre.
class BFloor : public Element {
public:
  static constexpr int kKind = Kind::BFloor;
  /// The owning plan tool (not counted): the tool sets null as it empties
  /// or goes, so a floor held past it names none. 0.
  virtual int SetPlanTool(BPlanTool* planTool) = 0;
  virtual BPlanTool* GetPlanTool() = 0;
  /// Runs the update loop until no dirty bit is left, within the budget of
  /// the build pass it belongs to (plan/PlanLimits.h). 0; 28 without a
  /// plan tool or without its scene graph; 1 when the budget ran out (past
  /// a cap, or memory could not be had): what was built stays, the rest is
  /// left for the next build.
  virtual int Build() = 0;
  /// Removes the built geometry; the next Build starts from scratch. 0.
  virtual int Unbuild() = 0;
  /// Drops every point, wall and room manager and resets the values. 0.
  virtual int Empty() = 0;
  /// True when any bit of mask is set in the dirty word.
  virtual bool TestDirty(int mask) = 0;
  /// Sets (on nonzero in its low byte) or clears the bits. 0.
  virtual int SetDirty(int mask, int on) = 0;
  /// 1 the build state, 15 and 16 the items of those numbers. 0, or 1 for
  /// other numbers.
  virtual int GetRebuild(int which, int* out) = 0;
  /// The rebuild requests (1 build state, 2 full reset, ...). 0.
  virtual int SetRebuild(int which, int value) = 0;
  /// Value 1 to 14 into *out. 0, or 1 for other numbers.
  virtual int GetValue(int which, float* out) = 0;
  /// Value 1 to 5. 0, or 1 for other numbers.
  virtual int SetValue(int which, float value) = 0;
  /// As GetElements; with a filter, a read iterator over the elements it
  /// accepts (an unreferenced filter passes to the list, *filter cleared).
  virtual Iterator* GetFilteredElements(int kind, int mode, ElementFilter** filter) = 0;
  /// An iterator over the walls (kind 73) or points (kind 72): 1 read, 2
  /// editable list, 5 empties the list and answers null. Null for other
  /// kinds. Given back with ReleaseElements.
  virtual Iterator* GetElements(int kind, int mode) = 0;
  virtual int ReleaseElements(int kind, Iterator** iterator) = 0;
  /// Removes the first entry that is element. 0, or 1 when absent.
  virtual int RemoveElement(int kind, Element* element) = 0;
  /// Does nothing. 0.
  virtual int Reserved(int a, int b) = 0;
  /// The ceiling room manager (ceiling set) or the room manager, or null.
  /// No reference added.
  virtual BRoomManager* GetRoomManager(bool ceiling) = 0;
};

}  // namespace MRV2
