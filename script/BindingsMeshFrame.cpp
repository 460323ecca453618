// Registration orders 323-324: MeshFrame methods: the frame's face segments.
#include "scene/MeshFrame.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SurfaceScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// The number of face segments; 0 when the frame has no list.
int GetFaceSegmentCount(Element* element, Arguments*, Variant* result) {
  // An element that is not a MeshFrame leaves the result unset, which differs from a count of 0.
  if (auto* frame = KindCastAs<MeshFrame>(element)) {
    int count = 0;
    CountListEntries(frame, &MeshFrame::GetFaceSegments, &MeshFrame::ReleaseFaceSegments, IteratorType::Read,
                     &count);
    result->SetInteger(count);
  }
  return 0;
}

// The count comes from the first argument through ReadCount. The cast is not checked here, so
// AppendNewEntries must cope with a null frame. It gets the same list getter and release method as
// the count above, so both work on one list.
int CreateFaceSegment(Element* element, Arguments* arguments) {
  AppendNewEntries(KindCastAs<MeshFrame>(element), &MeshFrame::GetFaceSegments, &MeshFrame::ReleaseFaceSegments,
                   Kind::FaceSegment, ReadCount(arguments->GetArgument(0)));
  return 0;
}

}  // namespace

void RegisterMeshFrameMethods(ScriptEngine* engine) {
  constexpr int K = Kind::MeshFrame;
  // Row order is registration order: GetFaceSegmentCount is 323, CreateFaceSegment 324.
  RegisterRows(engine, {
                           ResultRow("GetFaceSegmentCount", "", K, &GetFaceSegmentCount),
                           MethodRow("CreateFaceSegment", "?", K, &CreateFaceSegment),
                       });
}

}  // namespace MRV2
