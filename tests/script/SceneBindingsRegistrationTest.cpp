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

// The kind of registration call that produced an entry. Casts and child enumerators get kOther; no
// row of kRows uses it, because those two calls pass no name to look up.
enum Callback { kFunction, kMethod, kResult, kOther };

// One expected registration. The first test finds the recorded entry by name and then compares the
// other fields with it, so a row is checked by where its name turned up, not by reading the
// recorded list at the row's own index.
struct Registration {
  // Zero-based position among all registration calls, casts and child enumerators included. Order
  // 94 for "GetVisible" therefore means that 94 calls of any kind come before it.
  int order;
  // Spelled with the capitals used in the registration. The lookup ignores case, but the found
  // entry is then compared exactly, so "getvisible" in a row would find its entry and still fail.
  const char* name;
  // Compared as plain text, so "n" and "n?" are different signatures, and a function or method
  // registered with an empty signature needs "" here.
  const char* signature;
  // The Kind value passed with a method; 0 in the rows of plain functions, which are registered
  // without a receiver.
  int receiverKind;
  // Tells a method from a method with result. The name is no guide to it: "SetEventName" at 514 is
  // expected as kResult although the setters around it are kMethod.
  Callback callback;
};

// Short names for the receiver kinds, typed int like the kind argument the engine receives, so
// that a table row fits on one line. The building plan rows use their Kind values directly
// instead.
constexpr int kNode = Kind::Node;
constexpr int kViewport = Kind::Viewport;
// Kept apart from kViewport: settings such as offset, size and fog are registered on the frame,
// while the frame count and the appending and removing of frames belong to the viewport. Cameras
// and lights are split in the same way.
constexpr int kViewportFrame = Kind::ViewportFrame;
constexpr int kCamera = Kind::Camera;
constexpr int kCameraFrame = Kind::CameraFrame;
constexpr int kLight = Kind::Light;
constexpr int kLightFrame = Kind::LightFrame;
constexpr int kMesh = Kind::Mesh;
constexpr int kMeshFrame = Kind::MeshFrame;
// Besides its own methods, this kind receives the material setters of orders 343 to 359, while the
// matching getters are registered on kMaterial.
constexpr int kFaceSegment = Kind::FaceSegment;
constexpr int kVertexSegment = Kind::VertexSegment;
// Receiver of getters only. For example, order 343 "SetMaterialDiffuseColor" expects kFaceSegment
// and order 344 "GetMaterialDiffuseColor" expects this kind, so the two rows of such a pair must
// not be given the same receiver.
constexpr int kMaterial = Kind::Material;
constexpr int kTextureFragment = Kind::TextureFragment;
constexpr int kTexture = Kind::Texture;
constexpr int kBitmap = Kind::Bitmap;
// The object that holds the ranges (orders 393 and 394); the URL and maximum value of a single
// range are registered on kLODRange.
constexpr int kLOD = Kind::DiscreteLOD;
constexpr int kLODRange = Kind::LODRangeInfo;
constexpr int kNodeDistEvent = Kind::NodeDistEvent;
constexpr int kSelection = Kind::Selection;
constexpr int kPlayer = Kind::Player;
// Not the receiver of the whole network group: "NetClient" at 430 is a plain function and
// "LinkToNetClient" at 432 is a method of kNode.
constexpr int kNetClient = Kind::NetClient;
constexpr int kAnimation = Kind::Animation;
constexpr int kRenderer = Kind::Renderer;
constexpr int kFileManager = Kind::FileManager;
constexpr int kProbe = Kind::InformationProbe;
constexpr int kEvents = Kind::EventManager;
constexpr int kCursors = Kind::CursorIconHandler;

// Every registration from this order down is built, so each of them stands
// at its own order number; rows above it keep their relative order and can
// only stand earlier while ranges below them are still missing.
constexpr int kBuiltBelow = 520;
// An upper limit for the number of recorded calls: orders run from 0 to 519, which makes 520. It
// is a size_t to match entries.size() in the comparison. It has to grow with each registration
// added to the bindings, together with a row in the table.
constexpr size_t kAllRegistrations = 520;

// The walking-physics rows (orders 271-322, from "SetPhysicsCurrent" on)
// are registered by a block of their own. Until it is there, the rows after
// it stand kPhysicsCount earlier than their order numbers; once it is, its
// rows must be in the table like any other.
constexpr int kPhysicsFirst = 271;
// The block covers the half-open range from 271 up to, but not including, 271 + 52 = 323, so 322
// is its last order and 323 the first one after it.
constexpr int kPhysicsCount = 52;
// Stands for the whole block: if this name was recorded, the block counts as built. It is written
// in lower case because it is looked up directly among the folded names; with capitals it would
// never be found, and order 323 would be expected at 271 even with the block in place.
constexpr const char* kPhysicsMarker = "setphysicscurrent";

// The expected registrations, sorted by strictly rising order and without gaps. A binding inserted
// in the middle moves each later one by a place, so the rows after it must be renumbered and the
// limits above raised. Names must be unique even when case is ignored. The table starts at 94:
// earlier calls have no rows, but they take up positions, and a name among them that equals a
// row's name counts as a duplicate.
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
    // Mesh methods.
    {229, "SetMeshCollision", "n", kMesh, kMethod},
    {230, "GetMeshCollision", "", kMesh, kResult},
    {231, "SetMeshOcclusion", "n", kMesh, kMethod},
    {232, "GetMeshOcclusion", "", kMesh, kResult},
    {233, "SetMeshMouseOverEvent", "n", kMesh, kMethod},
    {234, "GetMeshMouseOverEvent", "", kMesh, kResult},
    {235, "SetMeshValue", "n", kMesh, kMethod},
    {236, "GetMeshValue", "", kMesh, kResult},
    {237, "SetMeshLightMode", "n", kMesh, kMethod},
    {238, "GetMeshLightMode", "", kMesh, kResult},
    {239, "SetMeshRenderPass", "n", kMesh, kMethod},
    {240, "GetMeshRenderPass", "", kMesh, kResult},
    {241, "SetMeshFaceSort", "n", kMesh, kMethod},
    {242, "GetMeshFaceSort", "", kMesh, kResult},
    {243, "SetMeshLookAtU", "n", kMesh, kMethod},
    {244, "GetMeshLookAtU", "", kMesh, kResult},
    {245, "SetMeshLookAtV", "n", kMesh, kMethod},
    {246, "GetMeshLookAtV", "", kMesh, kResult},
    {247, "SetMeshUAngleImageCount", "n", kMesh, kMethod},
    {248, "GetMeshUAngleImageCount", "", kMesh, kResult},
    {249, "SetMeshVAngleImageCount", "n", kMesh, kMethod},
    {250, "GetMeshVAngleImageCount", "", kMesh, kResult},
    {251, "SetMeshDepthTesting", "n", kMesh, kMethod},
    {252, "GetMeshDepthTesting", "", kMesh, kResult},
    {253, "SetMeshIs2D", "n", kMesh, kMethod},
    {254, "GetMeshIs2D", "", kMesh, kResult},
    {255, "GetMeshSphereRadius", "", kMesh, kResult},
    {256, "GetLocalGeometryMinX", "?", kMesh, kResult},
    {257, "GetLocalGeometryMaxX", "?", kMesh, kResult},
    {258, "GetLocalGeometryMinY", "?", kMesh, kResult},
    {259, "GetLocalGeometryMaxY", "?", kMesh, kResult},
    {260, "GetLocalGeometryMinZ", "?", kMesh, kResult},
    {261, "GetLocalGeometryMaxZ", "?", kMesh, kResult},
    {262, "GetWorldGeometryMinX", "?", kMesh, kResult},
    {263, "GetWorldGeometryMaxX", "?", kMesh, kResult},
    {264, "GetWorldGeometryMinY", "?", kMesh, kResult},
    {265, "GetWorldGeometryMaxY", "?", kMesh, kResult},
    {266, "GetWorldGeometryMinZ", "?", kMesh, kResult},
    {267, "GetWorldGeometryMaxZ", "?", kMesh, kResult},
    {268, "GetMeshFrameCount", "", kMesh, kResult},
    {269, "CreateMeshFrame", "?", kMesh, kMethod},
    {270, "GenerateUVBoxCoords", "fff", kMesh, kMethod},
    // Walking-physics methods of the mesh (271-322).
    {271, "SetPhysicsCurrent", "", kMesh, kMethod},
    {272, "GetPhysicsCurrent", "", kMesh, kResult},
    {273, "GetPhysicsGravityForce", "", kMesh, kResult},
    {274, "SetPhysicsGravityForce", "f", kMesh, kMethod},
    {275, "GetPhysicsMoveSpeed", "", kMesh, kResult},
    {276, "SetPhysicsMoveSpeed", "f", kMesh, kMethod},
    {277, "GetPhysicsFriction", "", kMesh, kResult},
    {278, "SetPhysicsFriction", "f", kMesh, kMethod},
    {279, "GetPhysicsMass", "", kMesh, kResult},
    {280, "SetPhysicsMass", "f", kMesh, kMethod},
    {281, "GetPhysicsBounce", "", kMesh, kResult},
    {282, "SetPhysicsBounce", "f", kMesh, kMethod},
    {283, "GetPhysicsAirResistance", "", kMesh, kResult},
    {284, "SetPhysicsAirResistance", "f", kMesh, kMethod},
    {285, "GetPhysicsGripThreshold", "", kMesh, kResult},
    {286, "SetPhysicsGripThreshold", "f", kMesh, kMethod},
    {287, "GetPhysicsGripFaceAngle", "", kMesh, kResult},
    {288, "SetPhysicsGripFaceAngle", "f", kMesh, kMethod},
    {289, "GetPhysicsAngleToFace", "", kMesh, kResult},
    {290, "SetPhysicsAngleToFace", "f", kMesh, kMethod},
    {291, "GetPhysicsAngleToGrip", "", kMesh, kResult},
    {292, "SetPhysicsAngleToGrip", "f", kMesh, kMethod},
    {293, "GetPhysicsMoveFree", "", kMesh, kResult},
    {294, "SetPhysicsMoveFree", "n", kMesh, kMethod},
    {295, "GetPhysicsJumpUpForce", "", kMesh, kResult},
    {296, "SetPhysicsJumpUpForce", "f", kMesh, kMethod},
    {297, "GetPhysicsJumpScalar", "", kMesh, kResult},
    {298, "SetPhysicsJumpScalar", "f", kMesh, kMethod},
    {299, "GetPhysicsAirControlFactor", "", kMesh, kResult},
    {300, "SetPhysicsAirControlFactor", "f", kMesh, kMethod},
    {301, "GetPhysicsJumpEnableAngle", "", kMesh, kResult},
    {302, "SetPhysicsJumpEnableAngle", "f", kMesh, kMethod},
    {303, "GetPhysicsMoveEnableAngle", "", kMesh, kResult},
    {304, "SetPhysicsMoveEnableAngle", "f", kMesh, kMethod},
    {305, "GetPhysicsBorderSize", "", kMesh, kResult},
    {306, "SetPhysicsBorderSize", "f", kMesh, kMethod},
    {307, "GetPhysicsCacheFactor", "", kMesh, kResult},
    {308, "SetPhysicsCacheFactor", "f", kMesh, kMethod},
    {309, "GetPhysicsRotateMaxSpeed", "", kMesh, kResult},
    {310, "SetPhysicsRotateMaxSpeed", "f", kMesh, kMethod},
    {311, "GetPhysicsRotateQuadratic", "", kMesh, kResult},
    {312, "SetPhysicsRotateQuadratic", "f", kMesh, kMethod},
    {313, "GetPhysicsRotateLinear", "", kMesh, kResult},
    {314, "SetPhysicsRotateLinear", "f", kMesh, kMethod},
    {315, "GetPhysicsRotateDamping", "", kMesh, kResult},
    {316, "SetPhysicsRotateDamping", "f", kMesh, kMethod},
    {317, "GetPhysicsRotXDeltaMouse", "", kMesh, kResult},
    {318, "SetPhysicsRotXDeltaMouse", "f", kMesh, kMethod},
    {319, "GetPhysicsRotYDeltaMouse", "", kMesh, kResult},
    {320, "SetPhysicsRotYDeltaMouse", "f", kMesh, kMethod},
    {321, "GetPhysicsJumpDelay", "", kMesh, kResult},
    {322, "SetPhysicsJumpDelay", "n", kMesh, kMethod},
    // Orders 271-322: the walking-physics rows (see kPhysicsFirst).
    // MeshFrame methods.
    {323, "GetFaceSegmentCount", "", kMeshFrame, kResult},
    {324, "CreateFaceSegment", "?", kMeshFrame, kMethod},
    // FaceSegment methods with the VertexSegment methods and the Material
    // getters among them.
    {325, "GetFaceCount", "", kFaceSegment, kResult},
    {326, "AppendFace", "nnn", kFaceSegment, kMethod},
    {327, "GetColorCount", "", kFaceSegment, kResult},
    {328, "AppendColor", "n", kFaceSegment, kMethod},
    {329, "GetVertexSegmentCount", "", kFaceSegment, kResult},
    {330, "CreateVertexSegment", "?", kFaceSegment, kMethod},
    {331, "GetTextureFragmentCount", "", kFaceSegment, kResult},
    {332, "CreateTextureFragment", "", kFaceSegment, kMethod},
    {333, "GetSrcBlend", "", kFaceSegment, kResult},
    {334, "SetSrcBlend", "n", kFaceSegment, kMethod},
    {335, "GetDestBlend", "", kFaceSegment, kResult},
    {336, "SetDestBlend", "n", kFaceSegment, kMethod},
    {337, "GetColorOperation", "", kFaceSegment, kResult},
    {338, "SetColorOperation", "n", kFaceSegment, kMethod},
    {339, "GetPositionCount", "", kVertexSegment, kResult},
    {340, "AppendPosition", "fff", kVertexSegment, kMethod},
    {341, "GetNormalCount", "", kVertexSegment, kResult},
    {342, "AppendNormal", "fff", kVertexSegment, kMethod},
    {343, "SetMaterialDiffuseColor", "n", kFaceSegment, kMethod},
    {344, "GetMaterialDiffuseColor", "", kMaterial, kResult},
    {345, "SetMaterialAmbientColor", "n", kFaceSegment, kMethod},
    {346, "GetMaterialAmbientColor", "", kMaterial, kResult},
    {347, "SetMaterialSpecularColor", "n", kFaceSegment, kMethod},
    {348, "GetMaterialSpecularColor", "", kMaterial, kResult},
    {349, "SetMaterialEmissiveColor", "n", kFaceSegment, kMethod},
    {350, "GetMaterialEmissiveColor", "", kMaterial, kResult},
    {351, "SetMaterialPower", "f", kFaceSegment, kMethod},
    {352, "GetMaterialPower", "", kMaterial, kResult},
    {353, "SetMaterialTransparency", "f", kFaceSegment, kMethod},
    {354, "GetMaterialTransparency", "", kMaterial, kResult},
    {355, "SetMaterialTwoSided", "n", kFaceSegment, kMethod},
    {356, "GetMaterialTwoSided", "", kMaterial, kResult},
    {357, "SetMaterialWireframe", "n", kFaceSegment, kMethod},
    {358, "GetMaterialWireframe", "", kMaterial, kResult},
    {359, "SetMaterialMinEmissive", "n", kFaceSegment, kMethod},
    // TextureFragment and Texture methods.
    {360, "GetUVCount", "", kTextureFragment, kResult},
    {361, "AppendUV", "ff", kTextureFragment, kMethod},
    {362, "SetUVOffset", "ff", kTextureFragment, kMethod},
    {363, "GetUOffset", "", kTextureFragment, kResult},
    {364, "GetVOffset", "", kTextureFragment, kResult},
    {365, "SetUVTiling", "ff", kTextureFragment, kMethod},
    {366, "GetUTiling", "", kTextureFragment, kResult},
    {367, "GetVTiling", "", kTextureFragment, kResult},
    {368, "SetUVMatrix", "fffff", kTextureFragment, kMethod},
    {369, "GetWRotation", "", kTextureFragment, kResult},
    {370, "SetTextureFactor", "f", kTextureFragment, kMethod},
    {371, "GetTextureFactor", "", kTextureFragment, kResult},
    {372, "CreateTexture", "", kTextureFragment, kMethod},
    {373, "CreateBitmap", "?", kTexture, kMethod},
    // Bitmap methods.
    {374, "SetBitmapFilename", "s", kBitmap, kMethod},
    {375, "GetBitmapFilename", "", kBitmap, kResult},
    {376, "GetBitmapWidth", "", kBitmap, kResult},
    {377, "GetBitmapHeight", "", kBitmap, kResult},
    {378, "LoadBitmap", "s", kBitmap, kMethod},
    {379, "UnloadBitmap", "", kBitmap, kMethod},
    {380, "GetBitmapCompression", "", kBitmap, kResult},
    {381, "SetBitmapCompression", "f", kBitmap, kMethod},
    {382, "GetBitmapLightMap", "", kBitmap, kResult},
    {383, "SetBitmapLightMap", "n", kBitmap, kMethod},
    {384, "SetLightmapOffset", "f", kBitmap, kMethod},
    {385, "GetLightmapOffset", "", kBitmap, kResult},
    {386, "GetBitmapIOStatus", "", kBitmap, kResult},
    {387, "SetBitmapIOStatus", "n", kBitmap, kMethod},
    {388, "GetBitmapExternal", "", kBitmap, kResult},
    {389, "SetBitmapExternal", "n", kBitmap, kMethod},
    {390, "GetBitmapMipMap", "", kBitmap, kResult},
    {391, "SetBitmapMipMap", "n", kBitmap, kMethod},
    {392, "BitmapUpdate", "", kBitmap, kMethod},
    // Levels of detail, distance events, selection, network, animation,
    // renderer and file manager (393-460).
    {393, "CreateLODRangeInfo", "n", kLOD, kMethod},
    {394, "GetLODRangeInfoCount", "", kLOD, kResult},
    {395, "SetURL", "s", kLODRange, kMethod},
    {396, "GetURL", "", kLODRange, kResult},
    {397, "SetMaxValue", "f", kLODRange, kMethod},
    {398, "GetMaxValue", "", kLODRange, kResult},
    {399, "SetNodeDistEventEnabled", "n", kNodeDistEvent, kMethod},
    {400, "GetNodeDistEventEnabled", "", kNodeDistEvent, kResult},
    {401, "SetNodeDistEventRadius", "f", kNodeDistEvent, kMethod},
    {402, "GetNodeDistEventRadius", "", kNodeDistEvent, kResult},
    {403, "SetNodeDistEventThreshold", "f", kNodeDistEvent, kMethod},
    {404, "GetNodeDistEventThreshold", "", kNodeDistEvent, kResult},
    {405, "GetNodeDistEventNode", "n", 0, kFunction},
    {406, "SetSelectionMinX", "f", kSelection, kMethod},
    {407, "GetSelectionMinX", "", kSelection, kResult},
    {408, "SetSelectionMaxX", "f", kSelection, kMethod},
    {409, "GetSelectionMaxX", "", kSelection, kResult},
    {410, "SetSelectionMinY", "f", kSelection, kMethod},
    {411, "GetSelectionMinY", "", kSelection, kResult},
    {412, "SetSelectionMaxY", "f", kSelection, kMethod},
    {413, "GetSelectionMaxY", "", kSelection, kResult},
    {414, "SetSelectionMinZ", "f", kSelection, kMethod},
    {415, "GetSelectionMinZ", "", kSelection, kResult},
    {416, "SetSelectionMaxZ", "f", kSelection, kMethod},
    {417, "GetSelectionMaxZ", "", kSelection, kResult},
    {418, "SetSelectionMoveDirectionX", "n", kSelection, kMethod},
    {419, "GetSelectionMoveDirectionX", "", kSelection, kResult},
    {420, "SetSelectionMoveDirectionY", "n", kSelection, kMethod},
    {421, "GetSelectionMoveDirectionY", "", kSelection, kResult},
    {422, "SetSelectionMoveDirectionZ", "n", kSelection, kMethod},
    {423, "GetSelectionMoveDirectionZ", "", kSelection, kResult},
    {424, "SetSelectionMouseKeyMode", "nn", kSelection, kMethod},
    {425, "GetSelectionMouseKeyMode", "n", kSelection, kResult},
    {426, "GetSelectionSize", "", kSelection, kResult},
    {427, "SelectionEntry", "n", 0, kFunction},
    {428, "EmptySelection", "", kSelection, kMethod},
    {429, "MovePlayerTo", "ffffff", kPlayer, kMethod},
    {430, "NetClient", "", 0, kFunction},
    {431, "SetPlayerName", "s", kNetClient, kMethod},
    {432, "LinkToNetClient", "", kNode, kMethod},
    {433, "ConnectToServer", "sn", kNetClient, kMethod},
    {434, "DisconnectFromServer", "", kNetClient, kMethod},
    {435, "SetLoopStartFrame", "n", kAnimation, kMethod},
    {436, "GetLoopStartFrame", "", kAnimation, kResult},
    {437, "SetLoopStopFrame", "n", kAnimation, kMethod},
    {438, "GetLoopStopFrame", "", kAnimation, kResult},
    {439, "SetFrameRate", "n", kAnimation, kMethod},
    {440, "GetFrameRate", "", kAnimation, kResult},
    {441, "SetLoopCount", "n", kAnimation, kMethod},
    {442, "GetLoopCount", "", kAnimation, kResult},
    {443, "SetFrame", "n", kAnimation, kMethod},
    {444, "GetFrame", "", kAnimation, kResult},
    {445, "IsPlaying", "", kAnimation, kResult},
    {446, "Play", "", kAnimation, kMethod},
    {447, "Stop", "", kAnimation, kMethod},
    {448, "Reset", "", kAnimation, kMethod},
    {449, "PlayAnimation", "?????", kAnimation, kMethod},
    {450, "Renderer", "", 0, kFunction},
    {451, "SaveImage", "snf", kRenderer, kMethod},
    {452, "FileManager", "", 0, kFunction},
    {453, "SetCompanyName", "s", kFileManager, kMethod},
    {454, "GetCompanyName", "", kFileManager, kResult},
    {455, "SetProjectName", "s", kFileManager, kMethod},
    {456, "GetProjectName", "", kFileManager, kResult},
    {457, "GetFileCount", "", kFileManager, kResult},
    {458, "GetFileNameAtIndex", "n", kFileManager, kResult},
    {459, "DeleteFile", "s", kFileManager, kMethod},
    {460, "Update", "", kFileManager, kMethod},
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
    // Scene data, page events and cursors (496-519).
    {496, "SceneData", "", 0, kFunction},
    {497, "GetStringCount", "", kProbe, kResult},
    {498, "GetIntegerCount", "", kProbe, kResult},
    {499, "GetFloatCount", "", kProbe, kResult},
    {500, "CreateString", "n", kProbe, kMethod},
    {501, "CreateInteger", "n", kProbe, kMethod},
    {502, "CreateFloat", "n", kProbe, kMethod},
    {503, "SetStringAtIndex", "ns", kProbe, kMethod},
    {504, "SetIntegerAtIndex", "nn", kProbe, kMethod},
    {505, "SetFloatAtIndex", "nf", kProbe, kMethod},
    {506, "GetStringAtIndex", "n", kProbe, kResult},
    {507, "GetIntegerAtIndex", "n", kProbe, kResult},
    {508, "GetFloatAtIndex", "n", kProbe, kResult},
    {509, "EventManager", "", 0, kFunction},
    {510, "GetEventCount", "", kEvents, kResult},
    {511, "GetEventEnabled", "n", kEvents, kResult},
    {512, "SetEventEnabled", "nn", kEvents, kMethod},
    {513, "GetEventName", "n", kEvents, kResult},
    {514, "SetEventName", "ns", kEvents, kResult},
    {515, "CursorIconHandler", "", 0, kFunction},
    {516, "SetCursorIconMode", "n", kCursors, kMethod},
    {517, "GetCursorIconMode", "", kCursors, kResult},
    {518, "SetCursorIcon", "nss", kCursors, kMethod},
    {519, "GetCursorIcon", "ns", kCursors, kResult},
};

/// An engine that only notes what is registered on it, in order.
class RecordingEngine final : public ElementBase<ScriptEngine> {
public:
  // What is kept of one call. There is no order field, because the index in entries is the order.
  // The members must stay in this sequence, since the Register methods fill them by position in a
  // braced list.
  struct Entry {
    // Empty for casts and child enumerators, which is how the test knows to leave them out of its
    // name lookup. The strings are copies, so an entry does not depend on how long the caller's
    // text lives.
    std::string name;
    std::string signature;
    // Stays 0 for functions, casts and child enumerators, none of which is stored with a receiver.
    int receiverKind = 0;
    // Set from the Register method that was called, not from an argument, so a binding registered
    // through the wrong one of the two method calls shows up as a mismatch here.
    Callback callback = kOther;
  };

  // Starts with no entries, so the first call made by RegisterSceneBindings gets position 0.
  // Registering twice on one engine would append a second set and make each name a duplicate.
  explicit RecordingEngine(Core* core) : ElementBase(core) {}
  // Reports the kind of a script engine, as this class stands in for one while the bindings are
  // registered.
  int GetKind() override { return Kind::ScriptEngine; }
  // Compiles nothing: the out pointer is cleared, so the caller is left without a script, and the
  // result is 1 where the Register methods return 0. The error object is not filled in.
  int Compile(Script** out, const char*, ScriptError*) override {
    *out = nullptr;
    return 1;
  }
  // The callback and both kinds are dropped, but the call must still add an entry. Without it
  // everything registered later would be recorded one place too early, for example a call of order
  // 94 at 93.
  int RegisterCast(ScriptCast, int, int) override { return Add({"", "", 0, kOther}); }
  // Recorded as an unnamed entry for the same reason as a cast: only its place in the sequence
  // matters.
  int RegisterChildEnumerator(ScriptChildEnumerator, int, int) override { return Add({"", "", 0, kOther}); }
  // The callback itself is not stored, so the tests check how a function is registered and not
  // what it does. Name and signature must not be null, because they are turned into std::string.
  int RegisterFunction(ScriptFunction, const char* name, const char* signature) override {
    return Add({name, signature, 0, kFunction});
  }
  // The kind arrives as the last argument but is the third member of Entry, hence the changed
  // order in the list.
  int RegisterMethod(ScriptMethod, const char* name, const char* signature, int kind) override {
    return Add({name, signature, kind, kMethod});
  }
  // Differs from RegisterMethod in the type of callback it takes; kResult keeps that difference
  // visible to the test once the callback is dropped.
  int RegisterMethodWithResult(ScriptResultMethod, const char* name, const char* signature, int kind) override {
    return Add({name, signature, kind, kResult});
  }
  // The single place where entries grow. One call adds exactly one entry, which is what makes the
  // index equal to the order number. The 0 returned here becomes the result of each Register
  // method, so registration goes on whatever was passed.
  int Add(Entry entry) {
    entries.push_back(std::move(entry));
    return 0;
  }
  // In call order and never sorted, since the index is the position under test. Public so that the
  // test can read it after registration.
  std::vector<Entry> entries;
};

/// The number of table rows in the physics range.
int PhysicsRowsInTable() {
  // Counts by order number alone. With the rows 271 to 322 present the result is 52; row 270 and
  // row 323 fall just outside. The callers tell a complete block (52), no block (0) and a partly
  // entered one apart by this number.
  int count = 0;
  for (const Registration& row : kRows)
    if (row.order >= kPhysicsFirst && row.order < kPhysicsFirst + kPhysicsCount) ++count;
  return count;
}

// Lower-case copy of a name, used as the lookup key so that two registrations differing only in
// case fall under one key. The parameter is taken by value, so the caller's string stays as it
// was.
std::string Folded(std::string name) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char above 127 can be.
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name;
}

// Runs the real registration against the recording engine, indexes the recorded names by position,
// and then walks the table once, looking up each row. Failures that would make the later checks of
// a row meaningless stop the test; a wrong field is only reported, so one run can show several
// wrong rows.
TEST(SceneBindingsRegistrationTest, EveryRowAtItsPlaceWithItsSignatureKindAndCallback) {
  // Declared before the engine, so that it is destroyed after the engine that was created with it.
  MRV2Test::SceneCore core;
  // Holds the engine to the end of the test, which the reference to its entries below depends on.
  Ref<RecordingEngine> engine(new RecordingEngine(core.get()));
  // The call under test. It has to run before the entries are read, since nothing else fills them.
  RegisterSceneBindings(engine.get());
  const std::vector<RecordingEngine::Entry>& entries = engine->entries;
  // Catches a registration added without a row at the very end: it would move no earlier entry, so
  // the checks of the rows could not notice it. It is a limit and not an exact count because
  // ranges may still be missing.
  EXPECT_LE(entries.size(), kAllRegistrations);

  // Folded name to the positions where it was registered. A list is kept instead of a single
  // position so that a repeated name is seen as such and does not overwrite the first one.
  std::map<std::string, std::vector<int>> positions;
  // Unnamed entries are skipped but still advance i, so the positions stored are those in the full
  // sequence.
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].name.empty()) positions[Folded(entries[i].name)].push_back(static_cast<int>(i));

  // Without the physics block the rows after it move up by its size.
  const bool physicsBuilt = positions.count(kPhysicsMarker) != 0;
  // How far the rows from 323 on stand before their order numbers: 0 with the block, 52 without
  // it.
  const int physicsShift = physicsBuilt ? 0 : kPhysicsCount;
  // Once the block is registered its rows may not be left out of the table, since a row that is
  // missing would simply not be checked by the loop below. The opposite case, rows in the table
  // without a registered block, fails in the loop, where their names are found 0 times.
  if (physicsBuilt) EXPECT_EQ(PhysicsRowsInTable(), kPhysicsCount) << "the physics rows belong in the table";

  // Order and position of the previous row. Both start at -1 so that the first row passes the
  // comparisons whatever it holds, even an order or position of 0.
  int previousOrder = -1, previousAt = -1;
  for (const Registration& row : kRows) {
    // Strictly greater, so a repeated order number is refused as well as a falling one. The
    // comparison of positions further down relies on rows that are sorted.
    ASSERT_GT(row.order, previousOrder) << row.name << ": the table is out of order";
    // For a name that was never registered, operator[] adds an empty list, which gives the size 0
    // reported below. Adding keys does not move the other elements of a std::map, so the reference
    // stays valid.
    const std::vector<int>& at = positions[Folded(row.name)];
    // Must stop the test and not just report, because at[0] is read from here on and does not
    // exist in an empty list. A size of 2 or more means the name was registered again, possibly
    // with other capitals or on another receiver.
    ASSERT_EQ(at.size(), 1u) << row.name << " registered " << at.size() << " times";
    const RecordingEngine::Entry& entry = entries[static_cast<size_t>(at[0])];
    // Not redundant after the lookup: the key was folded, so this is where a difference in case
    // appears.
    EXPECT_EQ(entry.name, row.name);
    EXPECT_EQ(entry.signature, row.signature) << row.name;
    // A method attached to the wrong kind keeps its name and place, so only this comparison
    // reveals it.
    EXPECT_EQ(entry.receiverKind, row.receiverKind) << row.name;
    EXPECT_EQ(entry.callback, row.callback) << row.name;
    // Rows below the built limit must stand at an exact place. Row 393 is expected at 393 with the
    // physics block and at 393 - 52 = 341 without it, while row 270 is expected at 270 either way.
    // Rows at or above the limit are only kept from standing later than their order; with the
    // limit at 520 and the last row at 519 there are none at present.
    if (row.order < kBuiltBelow)
      EXPECT_EQ(at[0], row.order >= kPhysicsFirst + kPhysicsCount ? row.order - physicsShift : row.order) << row.name;
    else
      EXPECT_LE(at[0], row.order) << row.name;
    // Matters for rows at or above the built limit, whose exact place is not checked: they may
    // stand early but must not change places with each other. For the rows below it the exact
    // position already settles this.
    EXPECT_GT(at[0], previousAt) << row.name << " is registered before the row above it";
    // Both values move on only after the row's checks, so each row is compared with the one
    // directly above it.
    previousOrder = row.order;
    previousAt = at[0];
  }
}

// Checks the table alone, without an engine. The first test visits only the orders that have rows,
// so an order that was skipped in the table would go unnoticed there; here it appears as a gap in
// the sequence.
TEST(SceneBindingsRegistrationTest, RangesBelowTheBuiltLimitAreComplete) {
  // Every order from the first table row up to kBuiltBelow has a row, so
  // no registration of these ranges is left out of the table.
  std::vector<int> orders;
  // Keeps the table's own sequence. Nothing is sorted at this point, so two rows in the wrong
  // order also fail the step check below as long as the physics rows are present.
  for (const Registration& row : kRows)
    if (row.order < kBuiltBelow) orders.push_back(row.order);
  // A table without the physics rows leaves their range to that block.
  if (PhysicsRowsInTable() == 0) {
    // Fills in 271 to 322 as if they had rows, but only when not one of them is in the table. If
    // some are present and others not, nothing is added and the missing ones are reported as a
    // gap.
    for (int order = kPhysicsFirst; order < kPhysicsFirst + kPhysicsCount; ++order) orders.push_back(order);
    // The added orders were appended behind the last row, for example 271 after 519, and must be
    // moved between 270 and 323 before neighbours are compared.
    std::sort(orders.begin(), orders.end());
  }
  // Stops here on an empty list, because back() below may not be called on one.
  ASSERT_FALSE(orders.empty());
  // Neighbours must differ by exactly 1. If the row 300 were missing, 301 would be compared with
  // 299 + 1 = 300 and the message would read "after 299"; a doubled order fails in the same way.
  // The first order is taken as it is, so the table need not start at 0.
  for (size_t i = 1; i < orders.size(); ++i) EXPECT_EQ(orders[i], orders[i - 1] + 1) << "after " << orders[i - 1];
  // Completes the gap check at the upper end, where missing rows have no later neighbour to betray
  // them: with a limit of 520 the last order must be 519. Raising kBuiltBelow without appending
  // the rows fails here.
  EXPECT_EQ(orders.back(), kBuiltBelow - 1);
}

}  // namespace
