// Registration orders 204-209: CameraFrame methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterCameraFrameMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
