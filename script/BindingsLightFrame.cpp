// Registration orders 213-228: LightFrame methods: range, falloff,
// attenuation, the three colours and the spot-cone angles, all passed
// without unit conversion.
#include "core/Math3D.h"
#include "scene/LightFrame.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// Lets scripts read and change the values of a light frame. The table at the end binds method
// names to handlers, most of them made from four templates that take a LightFrame getter or setter
// as a parameter; attenuation has its own pair because it consists of three factors. Setters ask
// for a redraw, getters do not. An element of another kind is ignored, and a getter then leaves
// the result unset.
float FloatArg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index)->GetFloat(0.0f); }

// The setter's own return value is dropped, and the redraw is requested even when the element is
// not a light frame.
template <int (LightFrame::*Set)(float)>
int SetLightValue(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<LightFrame>(element)) (frame->*Set)(FloatArg(arguments, 0));
  RequestSceneRedraw();
  return 0;
}

template <float (LightFrame::*Get)()>
int GetLightValue(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<LightFrame>(element)) result->SetFloat((frame->*Get)());
  return 0;
}

int SetLightAttenuation(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<LightFrame>(element))
    frame->SetLightAttenuation(FloatArg(arguments, 0), FloatArg(arguments, 1), FloatArg(arguments, 2));
  RequestSceneRedraw();
  return 0;
}

/// Factor 0, 1 or 2; no result for any other index.
int GetLightAttenuation(Element* element, Arguments* arguments, Variant* result) {
  auto* frame = KindCastAs<LightFrame>(element);
  int index = arguments->GetArgument(0)->GetInteger(0);
  // The range check protects the array access below, since the index comes straight from the
  // script.
  if (!frame || index < 0 || index > 2) return 0;
  float factors[3] = {0.0f, 0.0f, 0.0f};
  // The frame hands out its three factors together, so they are read into an array and one is
  // picked: index 1 answers the second factor. The zeros above give them a defined value
  // beforehand.
  frame->GetLightAttenuation(&factors[0], &factors[1], &factors[2]);
  result->SetFloat(factors[index]);
  return 0;
}

/// A colour 0xRRGGBB split into opaque float channels.
template <int (LightFrame::*Set)(float, float, float, float)>
int SetLightColour(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<LightFrame>(element)) {
    auto colour = static_cast<PackedColor>(arguments->GetArgument(0)->GetInteger(0));
    // Setting the top byte forces full alpha whatever the script passed: 0x336699 becomes
    // 0xFF336699. The cast to the packed type comes first, so the bit operation works on the
    // colour type rather than on a signed integer.
    Color4 c = UnpackColor(colour | 0xFF000000u);
    (frame->*Set)(c.r, c.g, c.b, c.a);
  }
  RequestSceneRedraw();
  return 0;
}

/// The channels packed back, answered as 0x00RRGGBB.
template <Color4 (LightFrame::*Get)()>
int GetLightColour(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<LightFrame>(element)) {
    Color4 c = (frame->*Get)();
    // The mask removes alpha, so a script gets back the form it passed in: 0xFF336699 becomes
    // 0x336699, or 3368601. With full alpha left in, the value would turn negative as a 32-bit
    // int.
    result->SetInteger(static_cast<int>(PackColor(c.r, c.g, c.b, c.a) & 0x00FFFFFFu));
  }
  return 0;
}

}  // namespace

void RegisterLightFrameMethods(ScriptEngine* engine) {
  using F = LightFrame;
  constexpr int K = Kind::LightFrame;
  // The sixteen rows take the orders 213 to 228 by position, with a setter directly before its
  // getter. A new row in the middle would shift the later numbers.
  RegisterRows(engine, {
                           MethodRow("SetLightRange", "f", K, &SetLightValue<&F::SetLightRange>),
                           ResultRow("GetLightRange", "", K, &GetLightValue<&F::GetLightRange>),
                           MethodRow("SetLightFalloff", "f", K, &SetLightValue<&F::SetLightFalloff>),
                           ResultRow("GetLightFalloff", "", K, &GetLightValue<&F::GetLightFalloff>),
                           MethodRow("SetLightAttenuation", "fff", K, &SetLightAttenuation),
                           ResultRow("GetLightAttenuation", "n", K, &GetLightAttenuation),
                           MethodRow("SetLightDiffuseColor", "n", K, &SetLightColour<&F::SetLightDiffuseColor>),
                           ResultRow("GetLightDiffuseColor", "", K, &GetLightColour<&F::GetLightDiffuseColor>),
                           MethodRow("SetLightSpecularColor", "n", K, &SetLightColour<&F::SetLightSpecularColor>),
                           ResultRow("GetLightSpecularColor", "", K, &GetLightColour<&F::GetLightSpecularColor>),
                           MethodRow("SetLightAmbientColor", "n", K, &SetLightColour<&F::SetLightAmbientColor>),
                           ResultRow("GetLightAmbientColor", "", K, &GetLightColour<&F::GetLightAmbientColor>),
                           MethodRow("SetLightTheta", "f", K, &SetLightValue<&F::SetLightTheta>),
                           ResultRow("GetLightTheta", "", K, &GetLightValue<&F::GetLightTheta>),
                           MethodRow("SetLightPhi", "f", K, &SetLightValue<&F::SetLightPhi>),
                           ResultRow("GetLightPhi", "", K, &GetLightValue<&F::GetLightPhi>),
                       });
}

}  // namespace MRV2
