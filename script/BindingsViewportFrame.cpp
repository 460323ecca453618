// Registration orders 149-175: ViewportFrame methods, with the function
// "CreateBackground" at 173.
#include "core/Core.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/Texture.h"
#include "scene/ViewportFrame.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// MakeBlackPixel writes three bytes for its single pixel on the strength of this format, so the
// two must change together.
constexpr int kPixelFormat24 = 6;

// Colours cross as 0xRRGGBB: stored always opaque, answered without the
// alpha byte.
constexpr PackedColor kOpaque = 0xFF000000u;
// Masking with this drops whatever the script put in the top byte, so 0x80123456 and 0x123456 name
// the same colour.
constexpr PackedColor kColourBits = 0x00FFFFFFu;

// The fallback of 0 matters because an 'f' row also binds an integer or a nested chain
// (ParamNode::Accepts), and a chain that writes no result leaves its argument cleared.
float FloatArg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index)->GetFloat(0.0f); }

// Returns 0 even when the cast gives null, since a nonzero result would end Dispatch's loop over
// the selection and fail the whole call.
int SetViewportOffset(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<ViewportFrame>(element))
    frame->SetViewportOffset(FloatArg(arguments, 0), FloatArg(arguments, 1));
  RequestSceneRedraw();
  return 0;
}

int SetViewportSize(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<ViewportFrame>(element))
    frame->SetViewportSize(FloatArg(arguments, 0), FloatArg(arguments, 1));
  RequestSceneRedraw();
  return 0;
}

/// One of the two floats a pair getter writes: the first (0) or second.
template <void (ViewportFrame::*Get)(float*, float*), int Which>
int GetPairValue(Element* element, Arguments*, Variant* result) {
  // When the cast gives null the result is left untouched, and the call still succeeds.
  if (auto* frame = KindCastAs<ViewportFrame>(element)) {
    // The getter always fills both halves, so each script method calls it in full and keeps one:
    // GetViewportHeight is index 1 of GetViewportSize.
    float v[2] = {0.0f, 0.0f};
    (frame->*Get)(&v[0], &v[1]);
    result->SetFloat(v[Which]);
  }
  return 0;
}

// The setter is a template argument because a row's callback has no other way to know which
// property it serves; each colour row gets its own plain function. A script value of 0x123456
// reaches the frame as 0xFF123456.
template <auto Set>
int SetColour(Element* element, Arguments* arguments) {
  // Script integers are signed, so the bits are reinterpreted before masking: -1 becomes
  // 0xFFFFFFFF and is stored as opaque white.
  auto colour = static_cast<PackedColor>(arguments->GetArgument(0)->GetInteger(0));
  if (auto* frame = KindCastAs<ViewportFrame>(element)) (frame->*Set)((colour & kColourBits) | kOpaque);
  RequestSceneRedraw();
  return 0;
}

template <PackedColor* (ViewportFrame::*Get)(PackedColor*)>
int GetColour(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<ViewportFrame>(element)) {
    PackedColor colour = 0;
    (frame->*Get)(&colour);
    // Masking before the cast keeps the answer between 0 and 0xFFFFFF; with the stored opaque
    // alpha left in, the script would see a negative number.
    result->SetInteger(static_cast<int>(colour & kColourBits));
  }
  return 0;
}

int SetViewportFogMode(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<ViewportFrame>(element))
    frame->SetViewportFogMode(arguments->GetArgument(0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

int GetViewportFogMode(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<ViewportFrame>(element)) result->SetInteger(frame->GetViewportFogMode());
  return 0;
}

// The int that the setter returns is not passed on, so it cannot stop the call for the remaining
// selected elements.
template <int (ViewportFrame::*Set)(float)>
int SetFrameFloat(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<ViewportFrame>(element)) (frame->*Set)(FloatArg(arguments, 0));
  RequestSceneRedraw();
  return 0;
}

template <float (ViewportFrame::*Get)()>
int GetFrameFloat(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<ViewportFrame>(element)) result->SetFloat((frame->*Get)());
  return 0;
}

// HasBackground and CreateBackground both test the pointer cleared here, so a later
// CreateBackground starts with a new texture.
int DestroyBackground(Element* element, Arguments*) {
  if (auto* frame = KindCastAs<ViewportFrame>(element)) frame->SetBackground(nullptr);
  RequestSceneRedraw();
  return 0;
}

int HasBackground(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<ViewportFrame>(element)) result->SetInteger(frame->GetBackground() ? 1 : 0);
  return 0;
}

/// A 1 by 1 black bitmap stored as PNG, or null.
Bitmap* MakeBlackPixel(Core* core) {
  auto* bitmap = KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 1));
  if (!bitmap) return nullptr;
  bitmap->SetBitmapWidth(1);
  bitmap->SetBitmapHeight(1);
  bitmap->SetPixelFormat(kPixelFormat24);
  bitmap->SetBitmapCompression(-1.0f);
  // Unlock is paired only with a Lock that answered 0, and the pixel pointer is checked separately
  // inside the pair.
  if (bitmap->Lock(nullptr, BitmapLock::kWrite) == 0) {
    if (unsigned char* pixels = bitmap->GetPixels()) pixels[0] = pixels[1] = pixels[2] = 0;
    bitmap->Unlock(nullptr);
  }
  return bitmap;
}

// Bound as a function, so Dispatch runs it once and it walks the selection itself. The new
// selection holds the added bitmaps, not the frames: two viewport frames among three selected
// elements give at most two bitmaps.
int CreateBackground(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  if (!core) return 0;
  NewList(selection, [&](Iterator* out) {
    // The old selection is read here while out collects the new one.
    ScopedIterator it(selection->GetContainer(), IteratorType::Read);
    if (!it) return;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* frame = KindCastAs<ViewportFrame>(static_cast<Element*>(it->GetCurrent()));
      if (!frame) continue;
      Texture* texture = frame->GetBackground();
      // An existing texture is kept, so calling this again adds another bitmap to it instead of
      // replacing the background.
      if (!texture) {
        texture = KindCastAs<Texture>(core->Create(Kind::Texture, 0));
        if (!texture) continue;
        frame->SetBackground(texture);
      }
      Animatable* animatable = InterfaceOf<Animatable>(texture);
      // These frames are the texture's bitmaps, not viewport frames. Once obtained, the iterator
      // must reach ReleaseFrames below, so no early continue may be added between the two.
      Iterator* frames = animatable ? animatable->GetFrames(IteratorType::Edit) : nullptr;
      if (!frames) continue;
      if (Bitmap* bitmap = MakeBlackPixel(core)) {
        // Keeps the bitmap alive across both appends; this function's hold ends with the block,
        // whether or not the texture took it.
        Ref<Bitmap> hold(bitmap);
        // Only a bitmap the texture accepted is selected, so later calls in the chain work on
        // bitmaps that belong to a background.
        if (frames->Append(bitmap) == 0) out->Append(bitmap);
      }
      animatable->ReleaseFrames(&frames);
    }
  });
  // One request after the loop covers every frame changed.
  RequestSceneRedraw();
  return 0;
}

}  // namespace

// Row order carries the registration numbers: the first row is 149 and CreateBackground, the 25th,
// is 173, so a row inserted in the middle shifts all that follow.
void RegisterViewportFrameMethods(ScriptEngine* engine) {
  using F = ViewportFrame;
  // The receiver kind for the method rows; Dispatch uses it to bring elements of other kinds here
  // by cast or kind tree. CreateBackground has none.
  constexpr int K = Kind::ViewportFrame;
  // Each signature letter stands for one argument, and CallNode::Bind rejects a call whose count
  // differs: "ff" needs exactly two, while "" accepts only empty brackets.
  RegisterRows(engine, {
                           MethodRow("SetViewportOffset", "ff", K, &SetViewportOffset),
                           ResultRow("GetViewportOffsetX", "", K, &GetPairValue<&F::GetViewportOffset, 0>),
                           ResultRow("GetViewportOffsetY", "", K, &GetPairValue<&F::GetViewportOffset, 1>),
                           MethodRow("SetViewportSize", "ff", K, &SetViewportSize),
                           ResultRow("GetViewportWidth", "", K, &GetPairValue<&F::GetViewportSize, 0>),
                           ResultRow("GetViewportHeight", "", K, &GetPairValue<&F::GetViewportSize, 1>),
                           MethodRow("SetViewportBackgroundColor", "n", K, &SetColour<&F::SetViewportBackgroundColor>),
                           ResultRow("GetViewportBackgroundColor", "", K, &GetColour<&F::GetViewportBackgroundColor>),
                           MethodRow("SetViewportAmbientColor", "n", K, &SetColour<&F::SetViewportAmbientColor>),
                           ResultRow("GetViewportAmbientColor", "", K, &GetColour<&F::GetViewportAmbientColor>),
                           MethodRow("SetViewportMinLight", "n", K, &SetColour<&F::SetViewportMinLight>),
                           ResultRow("GetViewportMinLight", "", K, &GetColour<&F::GetViewportMinLight>),
                           MethodRow("SetViewportMaxLight", "n", K, &SetColour<&F::SetViewportMaxLight>),
                           ResultRow("GetViewportMaxLight", "", K, &GetColour<&F::GetViewportMaxLight>),
                           MethodRow("SetViewportFogMode", "n", K, &SetViewportFogMode),
                           ResultRow("GetViewportFogMode", "", K, &GetViewportFogMode),
                           MethodRow("SetViewportFogColor", "n", K, &SetColour<&F::SetViewportFogColor>),
                           ResultRow("GetViewportFogColor", "", K, &GetColour<&F::GetViewportFogColor>),
                           MethodRow("SetViewportFogStart", "f", K, &SetFrameFloat<&F::SetViewportFogStart>),
                           ResultRow("GetViewportFogStart", "", K, &GetFrameFloat<&F::GetViewportFogStart>),
                           MethodRow("SetViewportFogEnd", "f", K, &SetFrameFloat<&F::SetViewportFogEnd>),
                           ResultRow("GetViewportFogEnd", "", K, &GetFrameFloat<&F::GetViewportFogEnd>),
                           MethodRow("SetViewportFogDensity", "f", K, &SetFrameFloat<&F::SetViewportFogDensity>),
                           ResultRow("GetViewportFogDensity", "", K, &GetFrameFloat<&F::GetViewportFogDensity>),
                           FunctionRow("CreateBackground", "", &CreateBackground),
                           MethodRow("DestroyBackground", "", K, &DestroyBackground),
                           ResultRow("HasBackground", "", K, &HasBackground),
                       });
}

}  // namespace MRV2
