// Registration orders 393-398: DiscreteLOD and LODRangeInfo methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterLODMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
