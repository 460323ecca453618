// Registration orders 323-324: MeshFrame methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterMeshFrameMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
