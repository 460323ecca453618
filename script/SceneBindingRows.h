// The pieces RegisterSceneBindings is made of: one registration function per
// range of its fixed order, each registering a list of rows.
#pragma once

#include <initializer_list>

#include "script/ScriptCallbacks.h"

namespace MRV2 {

class ScriptEngine;

/// One registration: a function, a method or a method with result.
struct SceneBindingRow {
  int type = FunctionRecord::kFunction;
  const char* name = "";
  const char* signature = "";
  int receiverKind = 0;
  ScriptFunction function = nullptr;
  ScriptMethod method = nullptr;
  ScriptResultMethod resultMethod = nullptr;
};

constexpr SceneBindingRow FunctionRow(const char* name, const char* signature, ScriptFunction callback) {
  return {FunctionRecord::kFunction, name, signature, 0, callback, nullptr, nullptr};
}

constexpr SceneBindingRow MethodRow(const char* name, const char* signature, int receiverKind,
                                    ScriptMethod callback) {
  return {FunctionRecord::kMethod, name, signature, receiverKind, nullptr, callback, nullptr};
}

constexpr SceneBindingRow ResultRow(const char* name, const char* signature, int receiverKind,
                                    ScriptResultMethod callback) {
  return {FunctionRecord::kMethodWithResult, name, signature, receiverKind, nullptr, nullptr, callback};
}

/// Registers the rows on engine in list order.
void RegisterRows(ScriptEngine* engine, std::initializer_list<SceneBindingRow> rows);

// The ranges of the registration order, called in this order.
/// 0-18: the kind tree's child enumerators.
void RegisterKindTree(ScriptEngine* engine);
/// 19-24: the casts to Node.
void RegisterNodeCasts(ScriptEngine* engine);
/// 25-72: the global functions "Node" to "ParentNode".
void RegisterGlobalFunctions(ScriptEngine* engine);
/// 73-93: the scene-wide methods "SetName" to "SetTimeBeforeIdle".
void RegisterSceneWideMethods(ScriptEngine* engine);
/// 94-143: Node methods.
void RegisterNodeMethods(ScriptEngine* engine);
/// 144-148: Viewport methods.
void RegisterViewportMethods(ScriptEngine* engine);
/// 149-175: ViewportFrame methods, with "CreateBackground" at 173.
void RegisterViewportFrameMethods(ScriptEngine* engine);
/// 176-203: Camera methods.
void RegisterCameraMethods(ScriptEngine* engine);
/// 204-209: CameraFrame methods.
void RegisterCameraFrameMethods(ScriptEngine* engine);
/// 210-212: Light methods.
void RegisterLightMethods(ScriptEngine* engine);
/// 213-228: LightFrame methods.
void RegisterLightFrameMethods(ScriptEngine* engine);
/// 229-322: Mesh methods.
void RegisterMeshMethods(ScriptEngine* engine);
/// The last 52 rows of the Mesh range, after "GenerateUVBoxCoords": the
/// walking-physics functions.
void RegisterMeshPhysicsMethods(ScriptEngine* engine);
/// 323-324: MeshFrame methods.
void RegisterMeshFrameMethods(ScriptEngine* engine);
/// 325-359: FaceSegment, VertexSegment and Material methods.
void RegisterFaceSegmentMethods(ScriptEngine* engine);
/// 360-372: TextureFragment methods.
void RegisterTextureFragmentMethods(ScriptEngine* engine);
/// 373: the Texture method.
void RegisterTextureMethods(ScriptEngine* engine);
/// 374-392: Bitmap methods.
void RegisterBitmapMethods(ScriptEngine* engine);
/// 393-398: DiscreteLOD and LODRangeInfo methods.
void RegisterLODMethods(ScriptEngine* engine);
/// 399-405: NodeDistEvent methods, then "GetNodeDistEventNode".
void RegisterNodeDistEventMethods(ScriptEngine* engine);
/// 406-428: Selection methods, with "SelectionEntry" at 427.
void RegisterSelectionMethods(ScriptEngine* engine);
/// 429-434: Player, NetClient and network methods, with "NetClient" at 430.
void RegisterNetworkMethods(ScriptEngine* engine);
/// 435-449: Animation methods.
void RegisterAnimationMethods(ScriptEngine* engine);
/// 450-460: "Renderer", its method, "FileManager" and its methods.
void RegisterRendererAndFileMethods(ScriptEngine* engine);
/// 461-495: building plan functions and methods.
void RegisterPlanMethods(ScriptEngine* engine);
/// 496-519: "SceneData", "EventManager", "CursorIconHandler" and their
/// methods.
void RegisterViewerServiceMethods(ScriptEngine* engine);

}  // namespace MRV2
