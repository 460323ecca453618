// Registration orders 325-359: FaceSegment methods, with the VertexSegment methods at 339-342 and
// the Material getters at the even orders 344-358.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterFaceSegmentMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
