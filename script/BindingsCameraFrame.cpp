// Registration orders 204-209: CameraFrame methods: field of view and clip
// planes.
#include "scene/CameraFrame.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// The field of view crosses in degrees; without a number it is 90.
int SetCameraFOV(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<CameraFrame>(element))
    frame->SetCameraFOV(DegreesToRadians(arguments->GetArgument(0)->GetFloat(90.0f)));
  RequestSceneRedraw();
  return 0;
}

int GetCameraFOV(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<CameraFrame>(element)) result->SetFloat(RadiansToDegrees(frame->GetCameraFOV()));
  return 0;
}

/// Sets the near (Which 0) or far (1) plane and writes the other one back
/// as it was.
template <int Which>
int SetClipPlane(Element* element, Arguments* arguments) {
  if (auto* frame = KindCastAs<CameraFrame>(element)) {
    float planes[2] = {0.0f, 0.0f};
    frame->GetClipPlanes(&planes[0], &planes[1]);
    planes[Which] = arguments->GetArgument(0)->GetFloat(0.0f);
    frame->SetClipPlanes(planes[0], planes[1]);
  }
  RequestSceneRedraw();
  return 0;
}

template <int Which>
int GetClipPlane(Element* element, Arguments*, Variant* result) {
  if (auto* frame = KindCastAs<CameraFrame>(element)) {
    float planes[2] = {0.0f, 0.0f};
    frame->GetClipPlanes(&planes[0], &planes[1]);
    result->SetFloat(planes[Which]);
  }
  return 0;
}

}  // namespace

void RegisterCameraFrameMethods(ScriptEngine* engine) {
  constexpr int F = Kind::CameraFrame;
  RegisterRows(engine, {
                           MethodRow("SetCameraFOV", "f", F, &SetCameraFOV),
                           ResultRow("GetCameraFOV", "", F, &GetCameraFOV),
                           MethodRow("SetCameraNearClipPlane", "f", F, &SetClipPlane<0>),
                           ResultRow("GetCameraNearClipPlane", "", F, &GetClipPlane<0>),
                           MethodRow("SetCameraFarClipPlane", "f", F, &SetClipPlane<1>),
                           ResultRow("GetCameraFarClipPlane", "", F, &GetClipPlane<1>),
                       });
}

}  // namespace MRV2
