// Registration orders 149-175: ViewportFrame methods, with the function
// "CreateBackground" at 173.
#include "core/Core.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/Texture.h"
#include "scene/ViewportFrame.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"

namespace MRV2 {

namespace {

constexpr int kPixelFormat24 = 6;

/// A 1 by 1 black bitmap stored as PNG, or null.
Bitmap* MakeBlackPixel(Core* core) {
  auto* bitmap = KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 1));
  if (!bitmap) return nullptr;
  bitmap->SetBitmapWidth(1);
  bitmap->SetBitmapHeight(1);
  bitmap->SetPixelFormat(kPixelFormat24);
  bitmap->SetBitmapCompression(-1.0f);
  if (bitmap->Lock(nullptr, BitmapLock::kWrite) == 0) {
    if (unsigned char* pixels = bitmap->GetPixels()) pixels[0] = pixels[1] = pixels[2] = 0;
    bitmap->Unlock(nullptr);
  }
  return bitmap;
}

int CreateBackground(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  if (!core) return 0;
  NewList(selection, [&](Iterator* out) {
    ScopedIterator it(selection->GetContainer(), IteratorType::Read);
    if (!it) return;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* frame = KindCastAs<ViewportFrame>(static_cast<Element*>(it->GetCurrent()));
      if (!frame) continue;
      Texture* texture = frame->GetBackground();
      if (!texture) {
        texture = KindCastAs<Texture>(core->Create(Kind::Texture, 0));
        if (!texture) continue;
        frame->SetBackground(texture);
      }
      Animatable* animatable = InterfaceOf<Animatable>(texture);
      Iterator* frames = animatable ? animatable->GetFrames(IteratorType::Edit) : nullptr;
      if (!frames) continue;
      if (Bitmap* bitmap = MakeBlackPixel(core)) {
        Ref<Bitmap> hold(bitmap);
        if (frames->Append(bitmap) == 0) out->Append(bitmap);
      }
      animatable->ReleaseFrames(&frames);
    }
  });
  RequestSceneRedraw();
  return 0;
}

}  // namespace

void RegisterViewportFrameMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // 149-172: ViewportFrame methods.
                           FunctionRow("CreateBackground", "", &CreateBackground),
                           // 174-175: ViewportFrame methods.
                       });
}

}  // namespace MRV2
