#include "script/SurfaceScriptOps.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "core/Math3D.h"
#include "scene/Array.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/UVArray.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// The values of a triple array: its float buffer in format 0, else each
/// value read through GetCurrentValue.
template <class A>
const float* TriplesOf(A* array, std::vector<float>* copy) {
  Array* values = InterfaceOf<Array>(array);
  if (!values || values->GetCount() <= 0) return nullptr;
  if (array->GetArgument() == 0) return static_cast<const float*>(values->GetData());
  copy->clear();
  copy->reserve(static_cast<size_t>(values->GetCount()) * 3);
  for (values->First(); !values->IsEnd(); values->Next()) {
    Vector3 v;
    array->GetCurrentValue(&v);
    copy->insert(copy->end(), {v.x, v.y, v.z});
  }
  return copy->size() == static_cast<size_t>(values->GetCount()) * 3 ? copy->data() : nullptr;
}

/// Extent / tiling along one axis; a tiling near zero counts as 0.001.
float AxisScale(float low, float high, float tiling) {
  if (IsNearZero(tiling)) tiling = 0.001f;
  return (high - low) / tiling;
}

/// (p - low) / k, or 1 minus it when mirrored; 0 along an axis without
/// extent (k = 0), where the quotient would not be a number.
inline float Mapped(float p, float low, float k, bool mirrored = false) {
  if (k == 0.0f) return 0.0f;
  float c = (p - low) / k;
  return mirrored ? 1.0f - c : c;
}

}  // namespace

int ReadCount(Variant* value) { return ReadInteger(value, 1); }

bool MakeEditable(Element* array) {
  Array* values = InterfaceOf<Array>(array);
  if (!values) return false;
  return values->IsEditing() || values->SetEditing(1) == 0;
}

const float* FloatTriples(PositionArray* array, std::vector<float>* copy) { return TriplesOf(array, copy); }
const float* FloatTriples(NormalArray* array, std::vector<float>* copy) { return TriplesOf(array, copy); }

bool FillUVArray(UVArray* uvs, const float* positions, const float* normals, int count, const float tiling[3]) {
  Array* out = InterfaceOf<Array>(uvs);
  if (!out) return false;
  out->Clear();
  if (count <= 0) return true;

  float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * i;
    for (int axis = 0; axis < 3; ++axis) {
      if (p[axis] < low[axis]) low[axis] = p[axis];
      if (p[axis] > high[axis]) high[axis] = p[axis];
    }
  }
  const float kx = AxisScale(low[0], high[0], tiling[0]);
  const float ky = AxisScale(low[1], high[1], tiling[1]);
  const float kz = AxisScale(low[2], high[2], tiling[2]);

  auto* pairs = static_cast<float*>(std::malloc(static_cast<size_t>(count) * 2 * sizeof(float)));
  if (!pairs) return false;
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * i;
    const float* n = normals + 3 * i;
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    float u, v;
    if (ax >= ay && ax >= az) {
      u = Mapped(p[1], low[1], ky, n[0] <= 0.0f);
      v = Mapped(p[2], low[2], kz);
    } else if (ay >= az) {
      u = Mapped(p[0], low[0], kx, n[1] > 0.0f);
      v = Mapped(p[2], low[2], kz);
    } else {
      u = Mapped(p[0], low[0], kx);
      v = Mapped(p[1], low[1], ky);
    }
    pairs[2 * i] = u;
    pairs[2 * i + 1] = v;
  }

  // The pairs go in as one packed buffer of floats: an empty array leaves
  // the edit form without converting anything.
  if (out->IsEditing() && out->SetEditing(0) != 0) {
    std::free(pairs);
    return false;
  }
  if (uvs->GetArgument() != 0 && uvs->SetArgument(0) != 0) {
    std::free(pairs);
    return false;
  }
  out->SetData(pairs);
  if (out->SetCount(count) != 0) {
    out->Clear();
    return false;
  }
  return true;
}

}  // namespace MRV2
