// Registration orders 94-143: Node methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterNodeMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
