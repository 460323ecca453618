// Registration orders 374-392: Bitmap methods: the file name, size, saving
// quality, light-map and storage flags, loading through the scene's bitmap
// request handler and the device texture.
#include <cstdint>

#include "core/Name.h"
#include "scene/Bitmap.h"
#include "scene/SceneGraph.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// The answer needs no null test: a missing argument comes back as an empty value, and the default
// given to its reader applies.
Variant* Arg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index); }

// --- Name and size. ---

int SetBitmapFilename(Element* element, Arguments* arguments) {
  // Stores the path as the bitmap's Name and nothing more: no pixels are loaded and no redraw is
  // requested. Loading is a separate call, LoadBitmap, which takes its own path and does not read
  // this one.
  auto* bitmap = KindCastAs<Bitmap>(element);
  if (Name* name = InterfaceOf<Name>(bitmap)) name->SetName(Arg(arguments, 0)->GetString(nullptr));
  return 0;
}

// Without a Name to ask, result is left as it came in.
int GetBitmapFilename(Element* element, Arguments*, Variant* result) {
  auto* bitmap = KindCastAs<Bitmap>(element);
  if (Name* name = InterfaceOf<Name>(bitmap)) result->SetString(name->GetName());
  return 0;
}

// Serves the width, height and IO status rows; the getter is fixed at compile time by the row.
template <int (Bitmap::*Get)()>
int GetBitmapInteger(Element* element, Arguments*, Variant* result) {
  if (auto* bitmap = KindCastAs<Bitmap>(element)) result->SetInteger((bitmap->*Get)());
  return 0;
}

// Flags reach scripts as the integers 1 and 0, the same numbers SetBitmapFlag understands, so a
// value read here can be written back unchanged.
template <bool (Bitmap::*Get)()>
int GetBitmapFlag(Element* element, Arguments*, Variant* result) {
  if (auto* bitmap = KindCastAs<Bitmap>(element)) result->SetInteger((bitmap->*Get)() ? 1 : 0);
  return 0;
}

template <float (Bitmap::*Get)()>
int GetBitmapFloat(Element* element, Arguments*, Variant* result) {
  if (auto* bitmap = KindCastAs<Bitmap>(element)) result->SetFloat((bitmap->*Get)());
  return 0;
}

// Redraws is chosen by the row: the light-map offset asks for a new picture, the compression does
// not.
template <int (Bitmap::*Set)(float), bool Redraws>
int SetBitmapFloat(Element* element, Arguments* arguments) {
  if (auto* bitmap = KindCastAs<Bitmap>(element)) (bitmap->*Set)(Arg(arguments, 0)->GetFloat(0.0f));
  if (Redraws) RequestSceneRedraw();
  return 0;
}

/// Only exactly 1 sets the flag; any other value clears it.
template <int (Bitmap::*Set)(bool), bool Redraws>
int SetBitmapFlag(Element* element, Arguments* arguments) {
  // The comparison is with 1, not with "non-zero", so 2 and -1 clear the flag just as 0 does.
  if (auto* bitmap = KindCastAs<Bitmap>(element)) (bitmap->*Set)(Arg(arguments, 0)->GetInteger(0) == 1);
  if (Redraws) RequestSceneRedraw();
  return 0;
}

// The status number is passed on without a range check, and a missing one counts as 0. No redraw
// is requested.
int SetBitmapIOStatus(Element* element, Arguments* arguments) {
  if (auto* bitmap = KindCastAs<Bitmap>(element)) bitmap->SetBitmapIOStatus(Arg(arguments, 0)->GetInteger(0));
  return 0;
}

// --- Loading and the device texture. ---

/// Hands (user value, bitmap, path) to the scene's bitmap request handler,
/// which does the loading. Without a scene nothing happens; without a
/// handler only the redraw.
int LoadBitmap(Element* element, Arguments* arguments) {
  const char* path = Arg(arguments, 0)->GetString(nullptr);
  SceneGraph* scene = CurrentScene();
  // Leaves before the redraw request, as there is no scene that could supply a handler.
  if (!scene) return 0;
  ResourceRequestHandler handler = nullptr;
  intptr_t user = 0;
  // Handler and user value are fetched as a pair; the user value is handed back to the handler
  // untouched as its first argument. The null preset is what the test below relies on when no
  // handler is filled in.
  scene->GetBitmapRequestHandler(&handler, &user);
  if (handler) handler(user, KindCastAs<Bitmap>(element), path);
  RequestSceneRedraw();
  return 0;
}

// Serves UnloadBitmap and BitmapUpdate, whose integer answers are ignored; the redraw is requested
// whatever they return.
template <int (Bitmap::*Call)()>
int CallAndRedraw(Element* element, Arguments*) {
  if (auto* bitmap = KindCastAs<Bitmap>(element)) (bitmap->*Call)();
  RequestSceneRedraw();
  return 0;
}

/// A changed flag rebuilds the device texture with or without its mip
/// chain; the flag already set does nothing.
int SetBitmapMipMap(Element* element, Arguments* arguments) {
  auto* bitmap = KindCastAs<Bitmap>(element);
  if (!bitmap) return 0;
  int value = Arg(arguments, 0)->GetInteger(0);
  // Compares the raw number with the flag as 1 or 0, so 1 on a set flag and 0 on a clear one stop
  // here. Any other number, such as 2, goes on and, not being 1, clears the flag and rebuilds the
  // texture.
  if (value == (bitmap->GetBitmapMipMap() ? 1 : 0)) return 0;
  bitmap->SetBitmapMipMap(value == 1);
  // The flag must be set before this call, because the rebuild is what applies it to the device
  // texture.
  bitmap->BitmapUpdate();
  RequestSceneRedraw();
  return 0;
}

}  // namespace

void RegisterBitmapMethods(ScriptEngine* engine) {
  using B = Bitmap;
  constexpr int K = Kind::Bitmap;
  // The rows stand in registration order, from 374 for SetBitmapFilename to 392 for BitmapUpdate.
  // The second template argument of the setter rows decides whether a redraw follows.
  RegisterRows(engine, {
                           MethodRow("SetBitmapFilename", "s", K, &SetBitmapFilename),
                           ResultRow("GetBitmapFilename", "", K, &GetBitmapFilename),
                           ResultRow("GetBitmapWidth", "", K, &GetBitmapInteger<&B::GetBitmapWidth>),
                           ResultRow("GetBitmapHeight", "", K, &GetBitmapInteger<&B::GetBitmapHeight>),
                           MethodRow("LoadBitmap", "s", K, &LoadBitmap),
                           MethodRow("UnloadBitmap", "", K, &CallAndRedraw<&B::UnloadBitmap>),
                           ResultRow("GetBitmapCompression", "", K, &GetBitmapFloat<&B::GetBitmapCompression>),
                           MethodRow("SetBitmapCompression", "f", K,
                                     &SetBitmapFloat<&B::SetBitmapCompression, false>),
                           ResultRow("GetBitmapLightMap", "", K, &GetBitmapFlag<&B::GetBitmapLightMap>),
                           MethodRow("SetBitmapLightMap", "n", K, &SetBitmapFlag<&B::SetBitmapLightMap, true>),
                           MethodRow("SetLightmapOffset", "f", K, &SetBitmapFloat<&B::SetLightmapOffset, true>),
                           ResultRow("GetLightmapOffset", "", K, &GetBitmapFloat<&B::GetLightmapOffset>),
                           ResultRow("GetBitmapIOStatus", "", K, &GetBitmapInteger<&B::GetBitmapIOStatus>),
                           MethodRow("SetBitmapIOStatus", "n", K, &SetBitmapIOStatus),
                           ResultRow("GetBitmapExternal", "", K, &GetBitmapFlag<&B::GetBitmapExternal>),
                           MethodRow("SetBitmapExternal", "n", K, &SetBitmapFlag<&B::SetBitmapExternal, false>),
                           ResultRow("GetBitmapMipMap", "", K, &GetBitmapFlag<&B::GetBitmapMipMap>),
                           MethodRow("SetBitmapMipMap", "n", K, &SetBitmapMipMap),
                           MethodRow("BitmapUpdate", "", K, &CallAndRedraw<&B::BitmapUpdate>),
                       });
}

}  // namespace MRV2
