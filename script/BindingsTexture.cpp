// Registration orders 373: the Texture method: new frame images.
#include "scene/Texture.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/SurfaceScriptOps.h"

namespace MRV2 {

namespace {

/// count new Bitmaps appended to the texture's frames (1 for an empty
/// argument, none for a count below 1).
int CreateBitmap(Element* element, Arguments* arguments) {
  if (auto* texture = KindCastAs<Texture>(element))
    AppendFrames(texture, Kind::Bitmap, ReadCount(arguments->GetArgument(0)));
  return 0;
}

}  // namespace

void RegisterTextureMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           MethodRow("CreateBitmap", "?", Kind::Texture, &CreateBitmap),
                       });
}

}  // namespace MRV2
