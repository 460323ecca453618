// Registration orders 325-359: FaceSegment methods, with the VertexSegment methods at 339-342 and
// the Material getters at the even orders 344-358. The material setters take
// a face segment and write its own material (a copy when it is shared); the
// getters read a material reached through the segment.
#include <cstdint>

#include "core/Math3D.h"
#include "scene/Array.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Material.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/VertexSegment.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/SurfaceScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// A missing argument comes back as an empty value and never as null, so the callers below read
// from the answer directly.
Variant* Arg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index); }

/// The number of values of an array, 0 without one.
int CountOf(Element* array) {
  // Faces, colours, positions and normals have array types of their own; going through their Array
  // interface lets one function count them all.
  Array* values = InterfaceOf<Array>(array);
  return values ? values->GetCount() : 0;
}

// --- Faces and colours. ---

/// Whole triangles: the index count / 3.
int GetFaceCount(Element* element, Arguments*, Variant* result) {
  // The integer division drops an incomplete last triangle: 7 indices count as 2 faces.
  if (auto* segment = KindCastAs<FaceSegment>(element)) result->SetInteger(CountOf(segment->GetFaceArray()) / 3);
  return 0;
}

/// Three vertex indices, stored as given when each fits the 16-bit face
/// array (0-65535); a face with any index outside that range is not
/// appended at all, so no wrapped index can point at another vertex.
int AppendFace(Element* element, Arguments* arguments) {
  int indices[3];
  // All three indices are checked before the array is touched. For (0, 1, 65536) nothing is
  // stored; appending the first two before refusing the third would put every later triangle out
  // of step, since faces are just consecutive triples.
  for (unsigned i = 0; i < 3; ++i) {
    // A missing index reads as 0, which passes the range check and refers to the first vertex.
    indices[i] = Arg(arguments, i)->GetInteger(0);
    if (indices[i] < 0 || indices[i] > 0xFFFF) return 0;
  }
  auto* segment = KindCastAs<FaceSegment>(element);
  // The setter goes along with the getter because the array to be edited may first have to be put
  // into the segment. When no array comes back nothing is appended. Like the other append methods
  // here, this one requests no redraw.
  if (auto* faces = EditableArrayOf(segment, &FaceSegment::GetFaceArray, &FaceSegment::SetFaceArray))
    for (int index : indices) faces->AppendValue(static_cast<uint16_t>(index));
  return 0;
}

// The count is not divided as it is for faces: each AppendColor call adds one entry.
int GetColorCount(Element* element, Arguments*, Variant* result) {
  if (auto* segment = KindCastAs<FaceSegment>(element)) result->SetInteger(CountOf(segment->GetColorArray()));
  return 0;
}

// The script's integer is taken over as the packed colour's bits, with no check. A colour with a
// high top byte is a negative number to the script: 0xFF000000 arrives as -16777216.
int AppendColor(Element* element, Arguments* arguments) {
  auto* segment = KindCastAs<FaceSegment>(element);
  if (auto* colours = EditableArrayOf(segment, &FaceSegment::GetColorArray, &FaceSegment::SetColorArray))
    colours->AppendValue(static_cast<PackedColor>(Arg(arguments, 0)->GetInteger(0)));
  return 0;
}

// --- Vertex segments and texture fragments. ---

/// No result when the segment cannot lend its list.
int GetVertexSegmentCount(Element* element, Arguments*, Variant* result) {
  int count = 0;
  // The getter and the release function are passed as a pair because the list is only lent through
  // an iterator and has to be given back. The count is written to result only when the helper
  // reports success, so a failure cannot be mistaken for an empty list.
  if (CountListEntries(KindCastAs<FaceSegment>(element), &FaceSegment::GetVertexSegments,
                       &FaceSegment::ReleaseVertexSegments, IteratorType::Edit, &count))
    result->SetInteger(count);
  return 0;
}

// Appends new, empty-handed entries of the given kind to the segment's list; ReadCount turns the
// argument into how many. Positions and normals are then added to the vertex segment itself,
// through AppendPosition and AppendNormal.
int CreateVertexSegment(Element* element, Arguments* arguments) {
  AppendNewEntries(KindCastAs<FaceSegment>(element), &FaceSegment::GetVertexSegments,
                   &FaceSegment::ReleaseVertexSegments, Kind::VertexSegment, ReadCount(Arg(arguments, 0)));
  return 0;
}

// Works like GetVertexSegmentCount on the other list; the getter and release function must both
// belong to the texture fragments, or a list would be given back to the wrong owner.
int GetTextureFragmentCount(Element* element, Arguments*, Variant* result) {
  int count = 0;
  if (CountListEntries(KindCastAs<FaceSegment>(element), &FaceSegment::GetTextureFragments,
                       &FaceSegment::ReleaseTextureFragments, IteratorType::Edit, &count))
    result->SetInteger(count);
  return 0;
}

int CreateTextureFragment(Element* element, Arguments* arguments) {
  // The kind passed here must match what the list holds, as it alone tells the shared helper what
  // to create.
  AppendNewEntries(KindCastAs<FaceSegment>(element), &FaceSegment::GetTextureFragments,
                   &FaceSegment::ReleaseTextureFragments, Kind::TextureFragment, ReadCount(Arg(arguments, 0)));
  return 0;
}

// --- Blending. ---

template <int (FaceSegment::*Get)()>
int GetBlendValue(Element* element, Arguments*, Variant* result) {
  if (auto* segment = KindCastAs<FaceSegment>(element)) result->SetInteger((segment->*Get)());
  return 0;
}

// Serves source blend, destination blend and colour operation alike. The number goes to the
// segment unchecked, with 0 for a missing one, and the redraw is requested even when the cast
// gives null.
template <int (FaceSegment::*Set)(int)>
int SetBlendValue(Element* element, Arguments* arguments) {
  if (auto* segment = KindCastAs<FaceSegment>(element)) (segment->*Set)(Arg(arguments, 0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

// --- Vertices. ---

int GetPositionCount(Element* element, Arguments*, Variant* result) {
  // Used undivided, unlike the face count, because AppendPosition hands over x, y and z in a
  // single AppendValue.
  if (auto* vertices = KindCastAs<VertexSegment>(element)) result->SetInteger(CountOf(vertices->GetPositionArray()));
  return 0;
}

// The element is a vertex segment, not the face segment that owns it. A missing coordinate reads
// as 0, so a position is always appended whole.
int AppendPosition(Element* element, Arguments* arguments) {
  auto* vertices = KindCastAs<VertexSegment>(element);
  if (auto* positions =
          EditableArrayOf(vertices, &VertexSegment::GetPositionArray, &VertexSegment::SetPositionArray))
    positions->AppendValue(Arg(arguments, 0)->GetFloat(0.0f), Arg(arguments, 1)->GetFloat(0.0f),
                           Arg(arguments, 2)->GetFloat(0.0f));
  return 0;
}

int GetNormalCount(Element* element, Arguments*, Variant* result) {
  if (auto* vertices = KindCastAs<VertexSegment>(element)) result->SetInteger(CountOf(vertices->GetNormalArray()));
  return 0;
}

// The three numbers are stored as given, without scaling them to unit length. Nothing here ties
// the number of normals to the number of positions; a script that wants one normal per vertex has
// to append them in step.
int AppendNormal(Element* element, Arguments* arguments) {
  auto* vertices = KindCastAs<VertexSegment>(element);
  if (auto* normals = EditableArrayOf(vertices, &VertexSegment::GetNormalArray, &VertexSegment::SetNormalArray))
    normals->AppendValue(Arg(arguments, 0)->GetFloat(0.0f), Arg(arguments, 1)->GetFloat(0.0f),
                         Arg(arguments, 2)->GetFloat(0.0f));
  return 0;
}

// --- Materials. ---

PackedColor ColourArg(Arguments* arguments) { return static_cast<PackedColor>(Arg(arguments, 0)->GetInteger(0)); }

// Writing to the segment's own material keeps the change from showing on other segments that used
// the same one. When no material can be had the colour is dropped, and only the redraw is
// requested.
template <int (Material::*Set)(PackedColor)>
int SetMaterialColour(Element* element, Arguments* arguments) {
  if (Material* material = GetOwnMaterial(KindCastAs<FaceSegment>(element))) (material->*Set)(ColourArg(arguments));
  RequestSceneRedraw();
  return 0;
}

/// A colour of 0 also switches the highlights off, any other on.
int SetMaterialSpecularColor(Element* element, Arguments* arguments) {
  if (Material* material = GetOwnMaterial(KindCastAs<FaceSegment>(element))) {
    PackedColor colour = ColourArg(arguments);
    material->SetMaterialSpecularColor(colour);
    // The whole value is tested, top byte included, so opaque black, 0xFF000000, leaves the
    // highlights on although its visible part is black. Only a plain 0 switches them off.
    material->SetSpecularEnabled(colour != 0);
  }
  RequestSceneRedraw();
  return 0;
}

/// The colour with its top byte replaced: cleared for the diffuse colour
/// (which carries no alpha), forced to 0xFF for the others.
template <PackedColor (Material::*Get)(), PackedColor TopByte>
int GetMaterialColour(Element* element, Arguments*, Variant* result) {
  // A stored 0x80112233 comes back as 0x00112233 for the diffuse colour and as 0xFF112233 for the
  // others, so the stored top byte is never seen by a script. With 0xFF on top the integer is
  // negative.
  if (auto* material = KindCastAs<Material>(element))
    result->SetInteger(static_cast<int>(((material->*Get)() & 0x00FFFFFFu) | TopByte));
  return 0;
}

// Serves power and transparency. The number is not limited to a range here, and a missing one is
// written as 0.
template <int (Material::*Set)(float)>
int SetMaterialValue(Element* element, Arguments* arguments) {
  if (Material* material = GetOwnMaterial(KindCastAs<FaceSegment>(element)))
    (material->*Set)(Arg(arguments, 0)->GetFloat(0.0f));
  RequestSceneRedraw();
  return 0;
}

// Takes the material itself, whereas SetMaterialValue takes the face segment; given a face
// segment, the cast decides whether anything is read, and on null result is not written.
template <float (Material::*Get)()>
int GetMaterialValue(Element* element, Arguments*, Variant* result) {
  if (auto* material = KindCastAs<Material>(element)) result->SetFloat((material->*Get)());
  return 0;
}

template <int (Material::*Set)(bool)>
int SetMaterialFlag(Element* element, Arguments* arguments) {
  // Any number but 0 sets the flag, so 2 and -1 do as well as 1.
  if (Material* material = GetOwnMaterial(KindCastAs<FaceSegment>(element)))
    (material->*Set)(Arg(arguments, 0)->GetInteger(0) != 0);
  RequestSceneRedraw();
  return 0;
}

// Returns 1 or 0, whatever non-zero number the flag was set with.
template <bool (Material::*Get)()>
int GetMaterialFlag(Element* element, Arguments*, Variant* result) {
  if (auto* material = KindCastAs<Material>(element)) result->SetInteger((material->*Get)() ? 1 : 0);
  return 0;
}

}  // namespace

void RegisterFaceSegmentMethods(ScriptEngine* engine) {
  using F = FaceSegment;
  using M = Material;
  // Three kinds share the table: K for the face segment and the material setters, V for the vertex
  // rows, T for the material getters. A row under the wrong kind would hand its function an
  // element its cast does not expect.
  constexpr int K = Kind::FaceSegment;
  constexpr int V = Kind::VertexSegment;
  constexpr int T = Kind::Material;
  // Constants rather than variables because they are template arguments of GetMaterialColour, the
  // byte it puts on top of the colour.
  constexpr PackedColor kNoAlpha = 0x00000000u;
  constexpr PackedColor kOpaque = 0xFF000000u;
  // The rows stand in registration order, from 325 for GetFaceCount to 359 for
  // SetMaterialMinEmissive. From 343 on each setter is followed by its getter, except the last
  // one, which has none.
  RegisterRows(engine, {
                           ResultRow("GetFaceCount", "", K, &GetFaceCount),
                           MethodRow("AppendFace", "nnn", K, &AppendFace),
                           ResultRow("GetColorCount", "", K, &GetColorCount),
                           MethodRow("AppendColor", "n", K, &AppendColor),
                           ResultRow("GetVertexSegmentCount", "", K, &GetVertexSegmentCount),
                           MethodRow("CreateVertexSegment", "?", K, &CreateVertexSegment),
                           ResultRow("GetTextureFragmentCount", "", K, &GetTextureFragmentCount),
                           MethodRow("CreateTextureFragment", "", K, &CreateTextureFragment),
                           ResultRow("GetSrcBlend", "", K, &GetBlendValue<&F::GetSrcBlend>),
                           MethodRow("SetSrcBlend", "n", K, &SetBlendValue<&F::SetSrcBlend>),
                           ResultRow("GetDestBlend", "", K, &GetBlendValue<&F::GetDestBlend>),
                           MethodRow("SetDestBlend", "n", K, &SetBlendValue<&F::SetDestBlend>),
                           ResultRow("GetColorOperation", "", K, &GetBlendValue<&F::GetColorOperation>),
                           MethodRow("SetColorOperation", "n", K, &SetBlendValue<&F::SetColorOperation>),
                           ResultRow("GetPositionCount", "", V, &GetPositionCount),
                           MethodRow("AppendPosition", "fff", V, &AppendPosition),
                           ResultRow("GetNormalCount", "", V, &GetNormalCount),
                           MethodRow("AppendNormal", "fff", V, &AppendNormal),
                           MethodRow("SetMaterialDiffuseColor", "n", K,
                                     &SetMaterialColour<&M::SetMaterialDiffuseColor>),
                           ResultRow("GetMaterialDiffuseColor", "", T,
                                     &GetMaterialColour<&M::GetMaterialDiffuseColor, kNoAlpha>),
                           MethodRow("SetMaterialAmbientColor", "n", K,
                                     &SetMaterialColour<&M::SetMaterialAmbientColor>),
                           ResultRow("GetMaterialAmbientColor", "", T,
                                     &GetMaterialColour<&M::GetMaterialAmbientColor, kOpaque>),
                           MethodRow("SetMaterialSpecularColor", "n", K, &SetMaterialSpecularColor),
                           ResultRow("GetMaterialSpecularColor", "", T,
                                     &GetMaterialColour<&M::GetMaterialSpecularColor, kOpaque>),
                           MethodRow("SetMaterialEmissiveColor", "n", K,
                                     &SetMaterialColour<&M::SetMaterialEmissiveColor>),
                           ResultRow("GetMaterialEmissiveColor", "", T,
                                     &GetMaterialColour<&M::GetMaterialEmissiveColor, kOpaque>),
                           MethodRow("SetMaterialPower", "f", K, &SetMaterialValue<&M::SetMaterialPower>),
                           ResultRow("GetMaterialPower", "", T, &GetMaterialValue<&M::GetMaterialPower>),
                           MethodRow("SetMaterialTransparency", "f", K,
                                     &SetMaterialValue<&M::SetMaterialTransparency>),
                           ResultRow("GetMaterialTransparency", "", T,
                                     &GetMaterialValue<&M::GetMaterialTransparency>),
                           MethodRow("SetMaterialTwoSided", "n", K, &SetMaterialFlag<&M::SetMaterialTwoSided>),
                           ResultRow("GetMaterialTwoSided", "", T, &GetMaterialFlag<&M::GetMaterialTwoSided>),
                           MethodRow("SetMaterialWireframe", "n", K, &SetMaterialFlag<&M::SetMaterialWireframe>),
                           ResultRow("GetMaterialWireframe", "", T, &GetMaterialFlag<&M::GetMaterialWireframe>),
                           MethodRow("SetMaterialMinEmissive", "n", K,
                                     &SetMaterialColour<&M::SetMaterialMinEmissive>),
                       });
}

}  // namespace MRV2
