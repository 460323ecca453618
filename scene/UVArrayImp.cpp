/*
 * Adapts the two-component array base to u, v pairs by packing each pair into a float[2], u first,
 * for Append and Insert, and unpacking the current element the same way.
 */
#include "scene/UVArrayImp.h"

namespace MRV2 {

UVCoord* UVArrayImp::GetCurrentValue(UVCoord* out) {
  if (!out) return nullptr;
  float values[2];
  CurrentFloats(values);
  *out = {values[0], values[1]};
  return out;
}

int UVArrayImp::AppendValue(float u, float v) {
  const float value[2] = {u, v};
  return Append(value);
}

int UVArrayImp::InsertValue(float u, float v) {
  const float value[2] = {u, v};
  return Insert(value);
}

}  // namespace MRV2
