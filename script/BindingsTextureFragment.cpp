// Registration orders 360-372: TextureFragment methods: texture
// coordinates, their transform (tiling, offset and rotation in the UV
// matrix, a row-major Matrix with the U row in elements 0-1, the V row in
// 4-5 and the offsets in 12-13), the blend factor and the texture.
#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/Math3D.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Array.h"
#include "scene/Matrix.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/SurfaceScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// Single-precision epsilon: smaller row sums and lengths are left alone.
constexpr float kEpsilon = 1.1920929e-7f;
// Two pi as the single-precision value the rotation is measured from.
constexpr double kSingleTwoPi = static_cast<double>(6.2831855f);

Variant* Arg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index); }

/// The fragment's UV matrix values, or null without a matrix.
const float* UVMatrixOf(TextureFragment* fragment) {
  Matrix* matrix = fragment ? fragment->GetUVMatrix() : nullptr;
  return matrix ? matrix->GetData() : nullptr;
}

/// Installs a new UV matrix on the fragment: a copy of the current one (the
/// identity without one) changed by edit, then a redraw. Nothing, and no
/// redraw, when no Matrix can be made.
template <class Edit>
void ReplaceUVMatrix(TextureFragment* fragment, Edit edit) {
  Core* core = CurrentCore();
  auto* made = core ? KindCastAs<Matrix>(core->Create(Kind::Matrix, 0)) : nullptr;
  if (!made) return;
  Ref<Matrix> matrix(made);
  float* m = matrix->GetData();
  if (const float* current = UVMatrixOf(fragment)) std::memcpy(m, current, 16 * sizeof(float));
  edit(m);
  fragment->SetUVMatrix(matrix.get());
  RequestSceneRedraw();
}

// --- Texture coordinates. ---

int GetUVCount(Element* element, Arguments*, Variant* result) {
  if (auto* fragment = KindCastAs<TextureFragment>(element)) {
    Array* values = InterfaceOf<Array>(fragment->GetUVArray());
    result->SetInteger(values ? values->GetCount() : 0);
  }
  return 0;
}

int AppendUV(Element* element, Arguments* arguments) {
  auto* fragment = KindCastAs<TextureFragment>(element);
  if (auto* uvs = EditableArrayOf(fragment, &TextureFragment::GetUVArray, &TextureFragment::SetUVArray))
    uvs->AppendValue(Arg(arguments, 0)->GetFloat(0.0f), Arg(arguments, 1)->GetFloat(0.0f));
  return 0;
}

// --- The UV matrix. ---

/// Empty arguments keep the offset they stand for.
int SetUVOffset(Element* element, Arguments* arguments) {
  auto* fragment = KindCastAs<TextureFragment>(element);
  if (!fragment) return 0;
  ReplaceUVMatrix(fragment, [arguments](float* m) {
    m[12] = Arg(arguments, 0)->GetFloat(m[12]);
    m[13] = Arg(arguments, 1)->GetFloat(m[13]);
  });
  return 0;
}

/// Element 12 (U) or 13 (V); 0 without a matrix.
template <int Index>
int GetOffset(Element* element, Arguments*, Variant* result) {
  if (auto* fragment = KindCastAs<TextureFragment>(element)) {
    const float* m = UVMatrixOf(fragment);
    result->SetFloat(m ? m[Index] : 0.0f);
  }
  return 0;
}

/// Each row is divided by its sum and multiplied by the new tiling; empty
/// arguments take the sums, so they keep the current tiling.
int SetUVTiling(Element* element, Arguments* arguments) {
  auto* fragment = KindCastAs<TextureFragment>(element);
  if (!fragment) return 0;
  ReplaceUVMatrix(fragment, [arguments](float* m) {
    float su = m[0] + m[1];
    if (std::fabs(su) > kEpsilon) {
      m[0] /= su;
      m[1] /= su;
    }
    float sv = m[5] + m[4];
    if (std::fabs(sv) > kEpsilon) {
      m[4] /= sv;
      m[5] /= sv;
    }
    float u = Arg(arguments, 0)->GetFloat(su);
    float v = Arg(arguments, 1)->GetFloat(sv);
    m[0] *= u;
    m[1] *= u;
    m[4] *= v;
    m[5] *= v;
  });
  return 0;
}

/// The length of the U row (elements 0, 1) or the V row (4, 5); 0 without
/// a matrix.
template <int Row>
int GetTiling(Element* element, Arguments*, Variant* result) {
  if (auto* fragment = KindCastAs<TextureFragment>(element)) {
    const float* m = UVMatrixOf(fragment);
    result->SetFloat(m ? std::sqrt(m[Row] * m[Row] + m[Row + 1] * m[Row + 1]) : 0.0f);
  }
  return 0;
}

/// A matrix built from tilings, offsets and a rotation in degrees; the
/// current one is not consulted.
int SetUVMatrix(Element* element, Arguments* arguments) {
  auto* fragment = KindCastAs<TextureFragment>(element);
  if (!fragment) return 0;
  float tu = Arg(arguments, 0)->GetFloat(1.0f), tv = Arg(arguments, 1)->GetFloat(1.0f);
  float ou = Arg(arguments, 2)->GetFloat(0.0f), ov = Arg(arguments, 3)->GetFloat(0.0f);
  float r = DegreesToRadians(Arg(arguments, 4)->GetFloat(0.0f));
  ReplaceUVMatrix(fragment, [&](float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = std::cos(r) * tu;
    m[1] = -std::sin(r) * tu;
    m[4] = std::sin(r) * tv;
    m[5] = std::cos(r) * tv;
    m[10] = 1.0f;
    m[12] = ou;
    m[13] = ov;
    m[15] = 1.0f;
  });
  return 0;
}

/// The rotation about the third axis in degrees, measured as 360 minus the
/// angle of the normalised matrix, so a matrix without rotation reads 360;
/// 0 without a matrix.
int GetWRotation(Element* element, Arguments*, Variant* result) {
  auto* fragment = KindCastAs<TextureFragment>(element);
  if (!fragment) return 0;
  const float* values = UVMatrixOf(fragment);
  if (!values) {
    result->SetFloat(0.0f);
    return 0;
  }
  Matrix4x4 m;
  std::memcpy(m.m, values, sizeof(m.m));
  for (int row = 0; row < 3; ++row) {
    float* r = m.m + 4 * row;
    float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (std::fabs(length) > kEpsilon)
      for (int i = 0; i < 4; ++i) r[i] /= length;
  }
  float x = 0.0f, y = 0.0f, z = 0.0f;
  MatrixToEuler(m, &x, &y, &z);
  result->SetFloat(RadiansToDegrees(kSingleTwoPi - z));
  return 0;
}

// --- Factor and texture. ---

int SetTextureFactor(Element* element, Arguments* arguments) {
  if (auto* fragment = KindCastAs<TextureFragment>(element))
    fragment->SetTextureFactor(Arg(arguments, 0)->GetFloat(1.0f));
  RequestSceneRedraw();
  return 0;
}

int GetTextureFactor(Element* element, Arguments*, Variant* result) {
  if (auto* fragment = KindCastAs<TextureFragment>(element)) result->SetFloat(fragment->GetTextureFactor());
  return 0;
}

/// Gives the fragment a texture when it has none, through the Core's scene
/// construction service.
int CreateTexture(Element* element, Arguments*) {
  auto* fragment = KindCastAs<TextureFragment>(element);
  Core* core = CurrentCore();
  auto* util = core ? KindCastAs<SceneGraphUtil>(core->GetInstance(Kind::SceneGraphUtil)) : nullptr;
  if (fragment && util) util->GetOrCreateTexture(fragment);
  return 0;
}

}  // namespace

void RegisterTextureFragmentMethods(ScriptEngine* engine) {
  constexpr int K = Kind::TextureFragment;
  RegisterRows(engine, {
                           ResultRow("GetUVCount", "", K, &GetUVCount),
                           MethodRow("AppendUV", "ff", K, &AppendUV),
                           MethodRow("SetUVOffset", "ff", K, &SetUVOffset),
                           ResultRow("GetUOffset", "", K, &GetOffset<12>),
                           ResultRow("GetVOffset", "", K, &GetOffset<13>),
                           MethodRow("SetUVTiling", "ff", K, &SetUVTiling),
                           ResultRow("GetUTiling", "", K, &GetTiling<0>),
                           ResultRow("GetVTiling", "", K, &GetTiling<4>),
                           MethodRow("SetUVMatrix", "fffff", K, &SetUVMatrix),
                           ResultRow("GetWRotation", "", K, &GetWRotation),
                           MethodRow("SetTextureFactor", "f", K, &SetTextureFactor),
                           ResultRow("GetTextureFactor", "", K, &GetTextureFactor),
                           MethodRow("CreateTexture", "", K, &CreateTexture),
                       });
}

}  // namespace MRV2
