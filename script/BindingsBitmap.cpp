// Registration orders 374-392: Bitmap methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterBitmapMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
