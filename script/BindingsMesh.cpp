// Registration orders 229-322: Mesh methods, walking-physics parameters included.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterMeshMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
