/*
 * Moves single vertex positions between separate floats or a Vector3 and the three-float elements
 * of the array base class, which does the storing and format handling.
 */
#include "scene/PositionArrayImp.h"

namespace MRV2 {

Vector3* PositionArrayImp::GetCurrentValue(Vector3* out) {
  if (!out) return nullptr;
  float values[3];
  CurrentFloats(values);
  *out = {values[0], values[1], values[2]};
  return out;
}

int PositionArrayImp::AppendValue(float x, float y, float z) {
  const float value[3] = {x, y, z};
  return Append(value);
}

int PositionArrayImp::InsertValue(float x, float y, float z) {
  const float value[3] = {x, y, z};
  return Insert(value);
}

}  // namespace MRV2
