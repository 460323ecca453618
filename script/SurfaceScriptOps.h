// Operations the script methods of meshes and their surface elements share:
// counting and filling the lists of face segments, vertex segments and
// texture fragments, reading vertex arrays as float triples and writing
// box-mapped texture coordinates. Engine thread only.
#pragma once

#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "script/ScriptCreation.h"

namespace MRV2 {

class Element;
class NormalArray;
class PositionArray;
class UVArray;
class Variant;

/// The count argument of the "Create..." methods: an integer (a text is
/// parsed), 1 when empty.
int ReadCount(Variant* value);

/// Puts the array element into the edit form so that values can be
/// appended; false when it has no Array interface or cannot be edited.
bool MakeEditable(Element* array);

/// The positions as x, y, z floats: the array's own buffer when it stores
/// floats, else the values read one by one into *copy. Null when empty.
const float* FloatTriples(PositionArray* array, std::vector<float>* copy);
const float* FloatTriples(NormalArray* array, std::vector<float>* copy);

/// Replaces the content of uvs by one box-mapped (u, v) pair per vertex of
/// count positions and normals (x, y, z each), with tiling along x, y and
/// z. A tiling at most 1.1920929e-7 in magnitude counts as 0.001; an axis
/// on which the positions do not extend maps to 0. The array is left in the
/// packed form. False when the coordinates cannot be stored (the array is
/// then empty).
bool FillUVArray(UVArray* uvs, const float* positions, const float* normals, int count, const float tiling[3]);

/// The owner's array got with Get, or a new one of A's kind given to it
/// with Set; then put into the edit form. Null when there is none and none
/// can be made, or when it cannot be edited.
template <class A, class Owner>
A* EditableArrayOf(Owner* owner, A* (Owner::*Get)(), int (Owner::*Set)(A*)) {
  if (!owner) return nullptr;
  A* array = (owner->*Get)();
  if (!array) {
    Core* core = CurrentCore();
    array = core ? KindCastAs<A>(core->Create(A::kKind, 0)) : nullptr;
    if (!array) return nullptr;
    (owner->*Set)(array);
  }
  return MakeEditable(array) ? array : nullptr;
}

/// The number of entries of an owner's list, lent by Get(mode) and given
/// back with Give; false when there is no list.
template <class Owner>
bool CountListEntries(Owner* owner, Iterator* (Owner::*Get)(int), int (Owner::*Give)(Iterator**), int mode,
                      int* count) {
  Iterator* entries = owner ? (owner->*Get)(mode) : nullptr;
  if (!entries) return false;
  *count = entries->GetCount();
  (owner->*Give)(&entries);
  return true;
}

/// Appends count new elements of kind to an owner's list with
/// AppendCreated (within the per-owner cap and the run's budget).
template <class Owner>
void AppendNewEntries(Owner* owner, Iterator* (Owner::*Get)(int), int (Owner::*Give)(Iterator**), int kind,
                      int count) {
  if (!owner || count < 1) return;
  Iterator* entries = (owner->*Get)(IteratorType::Edit);
  if (!entries) return;
  AppendCreated(entries, kind, 0, count);
  (owner->*Give)(&entries);
}

}  // namespace MRV2
