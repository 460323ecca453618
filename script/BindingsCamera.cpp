// Registration orders 176-203: Camera methods: the active camera, its
// navigation settings and its frame list.
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "script/Arguments.h"
#include "script/CallLookupScope.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// Navigation parameter numbers.
constexpr int kMoveSpeed = 1;
// These numbers reach the camera as the Which argument of SetParameter and GetParameter, so they
// must stay in step with the numbers the camera itself understands.
constexpr int kMinDistance = 2;
constexpr int kMaxDistance = 3;
constexpr int kRotationSpeedU = 4;
constexpr int kRotationSpeedV = 5;
// The angle limits are grouped by bound and not by axis: 6 and 7 are the upper limits of U and V,
// 8 and 9 the lower ones.
constexpr int kMaxUAngle = 6;
constexpr int kMaxVAngle = 7;
constexpr int kMinUAngle = 8;
constexpr int kMinVAngle = 9;
// The camera value that switches input off.
constexpr int kIgnoreInput = 1;

/// The camera becomes the active one and the input listener.
int SetCurrentCamera(Element* element, Arguments*) {
  if (SceneGraph* scene = CurrentScene()) scene->SetCurrentCamera(KindCastAs<Camera>(element));
  // Requested even when there was no scene to set the camera on.
  RequestSceneRedraw();
  return 0;
}

// Tells whether this very camera is the active one, as 1 or 0, not which camera is. The test of
// element keeps a null element from matching a scene whose current camera is null. Without a scene
// result is not written.
int GetCurrentCamera(Element* element, Arguments*, Variant* result) {
  if (SceneGraph* scene = CurrentScene()) result->SetInteger(element && scene->GetCurrentCamera() == element ? 1 : 0);
  return 0;
}

// A missing number counts as 2 here, not as 0 like the number read by SetCameraIgnoreInput.
int SetCameraMovableValue(Element* element, Arguments* arguments) {
  if (auto* camera = KindCastAs<Camera>(element))
    camera->SetCameraMovableValue(arguments->GetArgument(0)->GetInteger(2));
  RequestSceneRedraw();
  return 0;
}

int GetCameraMovableValue(Element* element, Arguments*, Variant* result) {
  if (auto* camera = KindCastAs<Camera>(element)) result->SetInteger(camera->GetCameraMovableValue());
  return 0;
}

// Goes through the camera's numbered integer values, which are a separate set from the navigation
// parameters: 1 means kIgnoreInput here but kMoveSpeed in SetCameraParameter.
int SetCameraIgnoreInput(Element* element, Arguments* arguments) {
  if (auto* camera = KindCastAs<Camera>(element))
    camera->SetCameraValue(kIgnoreInput, arguments->GetArgument(0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

/// The camera answers false even when it read the value, so its answer is
/// not looked at: a refused number leaves the preset 0.
int GetCameraIgnoreInput(Element* element, Arguments*, Variant* result) {
  if (auto* camera = KindCastAs<Camera>(element)) {
    int value = 0;
    camera->GetCameraValue(kIgnoreInput, &value);
    result->SetInteger(value);
  }
  return 0;
}

/// A pattern no node name matches keeps the old target.
int SetCameraTarget(Element* element, Arguments* arguments) {
  auto* camera = KindCastAs<Camera>(element);
  const char* pattern = arguments->GetArgument(0)->GetString(nullptr);
  // A search without a match ends as a null target, which the test below turns into no change; the
  // redraw is requested either way.
  auto* target = KindCastAs<Node>(FindByTextInCall(CurrentScene(), Kind::Node, pattern));
  if (camera && target) camera->SetCameraTarget(target);
  RequestSceneRedraw();
  return 0;
}

/// A navigation parameter; the angle limits cross in degrees and are held
/// in radians.
template <int Which, bool Angle = false>
int SetParameter(Element* element, Arguments* arguments) {
  if (auto* camera = KindCastAs<Camera>(element)) {
    float value = arguments->GetArgument(0)->GetFloat(0.0f);
    // With Angle set, 90 reaches the camera as about 1.5708; without it a distance or speed of 90
    // is passed on as 90. Neither value is checked against a range here, nor is a minimum compared
    // with its maximum.
    camera->SetCameraParameter(Which, Angle ? DegreesToRadians(value) : value);
  }
  RequestSceneRedraw();
  return 0;
}

// Angle must be the same as in the matching setter row. If only the setter converted, a limit set
// to 90 would read back as about 1.5708.
template <int Which, bool Angle = false>
int GetParameter(Element* element, Arguments*, Variant* result) {
  auto* camera = KindCastAs<Camera>(element);
  float value = 0.0f;
  // Here the camera's answer does count, unlike in GetCameraIgnoreInput: when it refuses the
  // number, result is not written, so the preset 0 never reaches the script.
  if (camera && camera->GetCameraParameter(Which, &value)) result->SetFloat(Angle ? RadiansToDegrees(value) : value);
  return 0;
}

}  // namespace

void RegisterCameraMethods(ScriptEngine* engine) {
  constexpr int C = Kind::Camera;
  // The rows stand in registration order, from 176 for SetCurrentCamera to 203 for
  // RemoveCameraFrames. Only the four pairs of angle limits pass true and are converted; the two
  // rotation speeds cross as plain numbers. The last three rows use shared frame list methods
  // instead of functions of this file, with Kind::CameraFrame telling the append method what to
  // create.
  RegisterRows(engine, {
                           MethodRow("SetCurrentCamera", "", C, &SetCurrentCamera),
                           ResultRow("GetCurrentCamera", "", C, &GetCurrentCamera),
                           MethodRow("SetCameraMovableValue", "n", C, &SetCameraMovableValue),
                           ResultRow("GetCameraMovableValue", "", C, &GetCameraMovableValue),
                           MethodRow("SetCameraIgnoreInput", "n", C, &SetCameraIgnoreInput),
                           ResultRow("GetCameraIgnoreInput", "", C, &GetCameraIgnoreInput),
                           MethodRow("SetCameraTarget", "s", C, &SetCameraTarget),
                           MethodRow("SetCameraMinDistance", "f", C, &SetParameter<kMinDistance>),
                           ResultRow("GetCameraMinDistance", "", C, &GetParameter<kMinDistance>),
                           MethodRow("SetCameraMaxDistance", "f", C, &SetParameter<kMaxDistance>),
                           ResultRow("GetCameraMaxDistance", "", C, &GetParameter<kMaxDistance>),
                           MethodRow("SetCameraMoveSpeed", "f", C, &SetParameter<kMoveSpeed>),
                           ResultRow("GetCameraMoveSpeed", "", C, &GetParameter<kMoveSpeed>),
                           MethodRow("SetCameraRotationSpeedU", "f", C, &SetParameter<kRotationSpeedU>),
                           ResultRow("GetCameraRotationSpeedU", "", C, &GetParameter<kRotationSpeedU>),
                           MethodRow("SetCameraRotationSpeedV", "f", C, &SetParameter<kRotationSpeedV>),
                           ResultRow("GetCameraRotationSpeedV", "", C, &GetParameter<kRotationSpeedV>),
                           MethodRow("SetCameraMaxUAngle", "f", C, &SetParameter<kMaxUAngle, true>),
                           ResultRow("GetCameraMaxUAngle", "", C, &GetParameter<kMaxUAngle, true>),
                           MethodRow("SetCameraMinUAngle", "f", C, &SetParameter<kMinUAngle, true>),
                           ResultRow("GetCameraMinUAngle", "", C, &GetParameter<kMinUAngle, true>),
                           MethodRow("SetCameraMaxVAngle", "f", C, &SetParameter<kMaxVAngle, true>),
                           ResultRow("GetCameraMaxVAngle", "", C, &GetParameter<kMaxVAngle, true>),
                           MethodRow("SetCameraMinVAngle", "f", C, &SetParameter<kMinVAngle, true>),
                           ResultRow("GetCameraMinVAngle", "", C, &GetParameter<kMinVAngle, true>),
                           ResultRow("GetCameraFrameCount", "", C, &FrameCountMethod),
                           MethodRow("AppendCameraFrames", "n", C, &AppendFramesMethod<Kind::CameraFrame, false>),
                           MethodRow("RemoveCameraFrames", "n?", C, &RemoveFramesMethod<false>),
                       });
}

}  // namespace MRV2
