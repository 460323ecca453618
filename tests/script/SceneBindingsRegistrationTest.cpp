// The registration order of the scene bindings checked against a table of
// every registration with its order number, name, signature, receiver kind
// and kind of callback. Rows of further ranges are appended to kRows in
// order; kBuiltBelow moves up as the ranges below it fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "script/SceneBindings.h"
#include "script/ScriptEngine.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

using namespace MRV2;

enum Callback { kFunction, kMethod, kResult, kOther };

struct Registration {
  int order;
  const char* name;
  const char* signature;
  int receiverKind;
  Callback callback;
};

constexpr int kNode = Kind::Node;
constexpr int kViewport = Kind::Viewport;
constexpr int kViewportFrame = Kind::ViewportFrame;
constexpr int kCamera = Kind::Camera;
constexpr int kCameraFrame = Kind::CameraFrame;
constexpr int kLight = Kind::Light;
constexpr int kLightFrame = Kind::LightFrame;

// Every registration from this order down is built, so each of them stands
// at its own order number; rows above it keep their relative order and can
// only stand earlier while ranges below them are still missing.
constexpr int kBuiltBelow = 229;
constexpr size_t kAllRegistrations = 520;

const Registration kRows[] = {
    // Node methods.
    {94, "GetVisible", "", kNode, kResult},
    {95, "SetVisible", "n", kNode, kMethod},
    {96, "GetEnabled", "", kNode, kResult},
    {97, "SetEnabled", "n", kNode, kMethod},
    {98, "GetLocked", "", kNode, kResult},
    {99, "SetLocked", "n", kNode, kMethod},
    {100, "SetParent", "s", kNode, kMethod},
    {101, "GetNodeFrameCount", "", kNode, kResult},
    {102, "AppendNodeFrames", "n", kNode, kMethod},
    {103, "RemoveNodeFrames", "n?", kNode, kMethod},
    {104, "LinkToNodeDistEvent", "nn", kNode, kMethod},
    {105, "CreateBoundingBox", "?", kNode, kMethod},
    {106, "CreateOABB", "??", kNode, kMethod},
    {107, "AddToSelection", "", kNode, kMethod},
    {108, "RemoveFromSelection", "", kNode, kMethod},
    {109, "GetLODIndex", "", kNode, kResult},
    {110, "SetAnimation", "?", kNode, kMethod},
    {111, "Match", "sn", kNode, kMethod},
    {112, "GetExternalResourcePath", "", kNode, kResult},
    {113, "SetExternalResourcePath", "s", kNode, kMethod},
    {114, "GetExternalResourceStatus", "", kNode, kResult},
    {115, "SetExternalResourceStatus", "n", kNode, kMethod},
    {116, "GetExternalResourceInstanceFlags", "", kNode, kResult},
    {117, "SetExternalResourceInstanceFlags", "n", kNode, kMethod},
    {118, "GetLocalPositionX", "", kNode, kResult},
    {119, "GetLocalPositionY", "", kNode, kResult},
    {120, "GetLocalPositionZ", "", kNode, kResult},
    {121, "SetLocalPosition", "???", kNode, kMethod},
    {122, "GetLocalRotationX", "", kNode, kResult},
    {123, "GetLocalRotationY", "", kNode, kResult},
    {124, "GetLocalRotationZ", "", kNode, kResult},
    {125, "SetLocalRotation", "???", kNode, kMethod},
    {126, "GetLocalScaleX", "", kNode, kResult},
    {127, "GetLocalScaleY", "", kNode, kResult},
    {128, "GetLocalScaleZ", "", kNode, kResult},
    {129, "SetLocalScale", "???", kNode, kMethod},
    {130, "GetWorldPositionX", "", kNode, kResult},
    {131, "GetWorldPositionY", "", kNode, kResult},
    {132, "GetWorldPositionZ", "", kNode, kResult},
    {133, "SetWorldPosition", "???", kNode, kMethod},
    {134, "GetWorldRotationX", "", kNode, kResult},
    {135, "GetWorldRotationY", "", kNode, kResult},
    {136, "GetWorldRotationZ", "", kNode, kResult},
    {137, "SetWorldRotation", "???", kNode, kMethod},
    {138, "GetWorldScaleX", "", kNode, kResult},
    {139, "GetWorldScaleY", "", kNode, kResult},
    {140, "GetWorldScaleZ", "", kNode, kResult},
    {141, "SetWorldScale", "???", kNode, kMethod},
    {142, "GenerateBox", "fff", kNode, kMethod},
    {143, "GeneratePyramid", "ff", kNode, kMethod},
    // Viewport methods.
    {144, "SetCurrentViewport", "", kViewport, kMethod},
    {145, "GetCurrentViewport", "", kViewport, kResult},
    {146, "GetViewportFrameCount", "", kViewport, kResult},
    {147, "AppendViewportFrames", "?", kViewport, kMethod},
    {148, "RemoveViewportFrames", "??", kViewport, kMethod},
    // ViewportFrame methods, with the function "CreateBackground" at 173.
    {149, "SetViewportOffset", "ff", kViewportFrame, kMethod},
    {150, "GetViewportOffsetX", "", kViewportFrame, kResult},
    {151, "GetViewportOffsetY", "", kViewportFrame, kResult},
    {152, "SetViewportSize", "ff", kViewportFrame, kMethod},
    {153, "GetViewportWidth", "", kViewportFrame, kResult},
    {154, "GetViewportHeight", "", kViewportFrame, kResult},
    {155, "SetViewportBackgroundColor", "n", kViewportFrame, kMethod},
    {156, "GetViewportBackgroundColor", "", kViewportFrame, kResult},
    {157, "SetViewportAmbientColor", "n", kViewportFrame, kMethod},
    {158, "GetViewportAmbientColor", "", kViewportFrame, kResult},
    {159, "SetViewportMinLight", "n", kViewportFrame, kMethod},
    {160, "GetViewportMinLight", "", kViewportFrame, kResult},
    {161, "SetViewportMaxLight", "n", kViewportFrame, kMethod},
    {162, "GetViewportMaxLight", "", kViewportFrame, kResult},
    {163, "SetViewportFogMode", "n", kViewportFrame, kMethod},
    {164, "GetViewportFogMode", "", kViewportFrame, kResult},
    {165, "SetViewportFogColor", "n", kViewportFrame, kMethod},
    {166, "GetViewportFogColor", "", kViewportFrame, kResult},
    {167, "SetViewportFogStart", "f", kViewportFrame, kMethod},
    {168, "GetViewportFogStart", "", kViewportFrame, kResult},
    {169, "SetViewportFogEnd", "f", kViewportFrame, kMethod},
    {170, "GetViewportFogEnd", "", kViewportFrame, kResult},
    {171, "SetViewportFogDensity", "f", kViewportFrame, kMethod},
    {172, "GetViewportFogDensity", "", kViewportFrame, kResult},
    {173, "CreateBackground", "", 0, kFunction},
    {174, "DestroyBackground", "", kViewportFrame, kMethod},
    {175, "HasBackground", "", kViewportFrame, kResult},
    // Camera methods.
    {176, "SetCurrentCamera", "", kCamera, kMethod},
    {177, "GetCurrentCamera", "", kCamera, kResult},
    {178, "SetCameraMovableValue", "n", kCamera, kMethod},
    {179, "GetCameraMovableValue", "", kCamera, kResult},
    {180, "SetCameraIgnoreInput", "n", kCamera, kMethod},
    {181, "GetCameraIgnoreInput", "", kCamera, kResult},
    {182, "SetCameraTarget", "s", kCamera, kMethod},
    {183, "SetCameraMinDistance", "f", kCamera, kMethod},
    {184, "GetCameraMinDistance", "", kCamera, kResult},
    {185, "SetCameraMaxDistance", "f", kCamera, kMethod},
    {186, "GetCameraMaxDistance", "", kCamera, kResult},
    {187, "SetCameraMoveSpeed", "f", kCamera, kMethod},
    {188, "GetCameraMoveSpeed", "", kCamera, kResult},
    {189, "SetCameraRotationSpeedU", "f", kCamera, kMethod},
    {190, "GetCameraRotationSpeedU", "", kCamera, kResult},
    {191, "SetCameraRotationSpeedV", "f", kCamera, kMethod},
    {192, "GetCameraRotationSpeedV", "", kCamera, kResult},
    {193, "SetCameraMaxUAngle", "f", kCamera, kMethod},
    {194, "GetCameraMaxUAngle", "", kCamera, kResult},
    {195, "SetCameraMinUAngle", "f", kCamera, kMethod},
    {196, "GetCameraMinUAngle", "", kCamera, kResult},
    {197, "SetCameraMaxVAngle", "f", kCamera, kMethod},
    {198, "GetCameraMaxVAngle", "", kCamera, kResult},
    {199, "SetCameraMinVAngle", "f", kCamera, kMethod},
    {200, "GetCameraMinVAngle", "", kCamera, kResult},
    {201, "GetCameraFrameCount", "", kCamera, kResult},
    {202, "AppendCameraFrames", "n", kCamera, kMethod},
    {203, "RemoveCameraFrames", "n?", kCamera, kMethod},
    // CameraFrame methods.
    {204, "SetCameraFOV", "f", kCameraFrame, kMethod},
    {205, "GetCameraFOV", "", kCameraFrame, kResult},
    {206, "SetCameraNearClipPlane", "f", kCameraFrame, kMethod},
    {207, "GetCameraNearClipPlane", "", kCameraFrame, kResult},
    {208, "SetCameraFarClipPlane", "f", kCameraFrame, kMethod},
    {209, "GetCameraFarClipPlane", "", kCameraFrame, kResult},
    // Light methods.
    {210, "GetLightFrameCount", "", kLight, kResult},
    {211, "AppendLightFrames", "n", kLight, kMethod},
    {212, "RemoveLightFrames", "n?", kLight, kMethod},
    // LightFrame methods.
    {213, "SetLightRange", "f", kLightFrame, kMethod},
    {214, "GetLightRange", "", kLightFrame, kResult},
    {215, "SetLightFalloff", "f", kLightFrame, kMethod},
    {216, "GetLightFalloff", "", kLightFrame, kResult},
    {217, "SetLightAttenuation", "fff", kLightFrame, kMethod},
    {218, "GetLightAttenuation", "n", kLightFrame, kResult},
    {219, "SetLightDiffuseColor", "n", kLightFrame, kMethod},
    {220, "GetLightDiffuseColor", "", kLightFrame, kResult},
    {221, "SetLightSpecularColor", "n", kLightFrame, kMethod},
    {222, "GetLightSpecularColor", "", kLightFrame, kResult},
    {223, "SetLightAmbientColor", "n", kLightFrame, kMethod},
    {224, "GetLightAmbientColor", "", kLightFrame, kResult},
    {225, "SetLightTheta", "f", kLightFrame, kMethod},
    {226, "GetLightTheta", "", kLightFrame, kResult},
    {227, "SetLightPhi", "f", kLightFrame, kMethod},
    {228, "GetLightPhi", "", kLightFrame, kResult},
    // The network block: "NetClient" at 430 and the Node method
    // "LinkToNetClient" at 432, between "SetPlayerName" and "ConnectToServer".
    {430, "NetClient", "", 0, kFunction},
    {432, "LinkToNetClient", "", kNode, kMethod},
    // The building plan block, 461-495.
    {461, "Build", "", Kind::BPlanTool, kMethod},
    {462, "Unbuild", "", Kind::BPlanTool, kMethod},
    {463, "Empty", "", Kind::BPlanTool, kMethod},
    {464, "CreateFloor", "?", Kind::BPlanTool, kMethod},
    {465, "GetFloorCount", "", Kind::BPlanTool, kResult},
    {466, "Floor", "?", 0, kFunction},
    {467, "SetFloorHeight", "f", Kind::BFloor, kMethod},
    {468, "GetFloorHeight", "", Kind::BFloor, kResult},
    {469, "CreatePoint", "n", Kind::BFloor, kMethod},
    {470, "GetPointCount", "", Kind::BFloor, kResult},
    {471, "Point", "?", 0, kFunction},
    {472, "CreateWall", "n", Kind::BFloor, kMethod},
    {473, "GetWallCount", "", Kind::BFloor, kResult},
    {474, "Wall", "?", 0, kFunction},
    {475, "SetPointX", "f", Kind::BPoint, kMethod},
    {476, "GetPointX", "", Kind::BPoint, kResult},
    {477, "SetPointY", "f", Kind::BPoint, kMethod},
    {478, "GetPointY", "", Kind::BPoint, kResult},
    {479, "SetSrcPoint", "n", Kind::BWall, kMethod},
    {480, "GetSrcPoint", "", Kind::BWall, kResult},
    {481, "SetDesPoint", "n", Kind::BWall, kMethod},
    {482, "GetDesPoint", "", Kind::BWall, kResult},
    {483, "SetHeight", "f", Kind::BWall, kMethod},
    {484, "GetHeight", "", Kind::BWall, kResult},
    {485, "CreateHole", "?", Kind::BWall, kMethod},
    {486, "GetHoleCount", "", Kind::BWall, kResult},
    {487, "Hole", "?", 0, kFunction},
    {488, "SetOffset", "f", Kind::BHole, kMethod},
    {489, "GetOffset", "", Kind::BHole, kResult},
    {490, "SetWidth", "f", Kind::BHole, kMethod},
    {491, "GetWidth", "", Kind::BHole, kResult},
    {492, "SetStartHeight", "f", Kind::BHole, kMethod},
    {493, "GetStartHeight", "", Kind::BHole, kResult},
    {494, "SetStopHeight", "f", Kind::BHole, kMethod},
    {495, "GetStopHeight", "", Kind::BHole, kResult},
};

/// An engine that only notes what is registered on it, in order.
class RecordingEngine final : public ElementBase<ScriptEngine> {
public:
  struct Entry {
    std::string name;
    std::string signature;
    int receiverKind = 0;
    Callback callback = kOther;
  };

  explicit RecordingEngine(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::ScriptEngine; }
  int Compile(Script** out, const char*, ScriptError*) override {
    *out = nullptr;
    return 1;
  }
  int RegisterCast(ScriptCast, int, int) override { return Add({"", "", 0, kOther}); }
  int RegisterChildEnumerator(ScriptChildEnumerator, int, int) override { return Add({"", "", 0, kOther}); }
  int RegisterFunction(ScriptFunction, const char* name, const char* signature) override {
    return Add({name, signature, 0, kFunction});
  }
  int RegisterMethod(ScriptMethod, const char* name, const char* signature, int kind) override {
    return Add({name, signature, kind, kMethod});
  }
  int RegisterMethodWithResult(ScriptResultMethod, const char* name, const char* signature, int kind) override {
    return Add({name, signature, kind, kResult});
  }
  int Add(Entry entry) {
    entries.push_back(std::move(entry));
    return 0;
  }
  std::vector<Entry> entries;
};

std::string Folded(std::string name) {
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name;
}

TEST(SceneBindingsRegistrationTest, EveryRowAtItsPlaceWithItsSignatureKindAndCallback) {
  MRV2Test::SceneCore core;
  Ref<RecordingEngine> engine(new RecordingEngine(core.get()));
  RegisterSceneBindings(engine.get());
  const std::vector<RecordingEngine::Entry>& entries = engine->entries;
  EXPECT_LE(entries.size(), kAllRegistrations);

  std::map<std::string, std::vector<int>> positions;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].name.empty()) positions[Folded(entries[i].name)].push_back(static_cast<int>(i));

  int previousOrder = -1, previousAt = -1;
  for (const Registration& row : kRows) {
    ASSERT_GT(row.order, previousOrder) << row.name << ": the table is out of order";
    const std::vector<int>& at = positions[Folded(row.name)];
    ASSERT_EQ(at.size(), 1u) << row.name << " registered " << at.size() << " times";
    const RecordingEngine::Entry& entry = entries[static_cast<size_t>(at[0])];
    EXPECT_EQ(entry.name, row.name);
    EXPECT_EQ(entry.signature, row.signature) << row.name;
    EXPECT_EQ(entry.receiverKind, row.receiverKind) << row.name;
    EXPECT_EQ(entry.callback, row.callback) << row.name;
    if (row.order < kBuiltBelow)
      EXPECT_EQ(at[0], row.order) << row.name;
    else
      EXPECT_LE(at[0], row.order) << row.name;
    EXPECT_GT(at[0], previousAt) << row.name << " is registered before the row above it";
    previousOrder = row.order;
    previousAt = at[0];
  }
}

TEST(SceneBindingsRegistrationTest, RangesBelowTheBuiltLimitAreComplete) {
  // Every order from the first table row up to kBuiltBelow has a row, so
  // no registration of these ranges is left out of the table.
  std::vector<int> orders;
  for (const Registration& row : kRows)
    if (row.order < kBuiltBelow) orders.push_back(row.order);
  ASSERT_FALSE(orders.empty());
  for (size_t i = 1; i < orders.size(); ++i) EXPECT_EQ(orders[i], orders[i - 1] + 1) << "after " << orders[i - 1];
  EXPECT_EQ(orders.back(), kBuiltBelow - 1);
}

}  // namespace
