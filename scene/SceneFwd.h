// Forward declarations of the scene's classes and of the run-time services
// the scene reaches, for headers that only pass pointers around.
#pragma once

#include <cstdint>

namespace MRV2 {
class Element;
class Iterator;
class ElementContainer;
class ElementFilter;

// Scene graph, nodes, transforms and animation.
class SceneGraph;
class SceneGraphImp;
class Node;
class NodeImp;
class Matrix;
class Quaternion;
class Translation;
class Animation;
class InterpolationManager;

// Mixins of scene elements.
class Animatable;
class ClassVersion;
class RefreshCache;
class SceneUpdatePhase;
class LevelOfDetail;
class ResourceIO;

// Scene elements.
class Viewport;
class ViewportFrame;
class Mesh;
class MeshFrame;
class FaceSegment;
class VertexSegment;
class TextureFragment;
class Camera;
class CameraFrame;
class Light;
class LightFrame;
class Material;
class Texture;
class Bitmap;
class PositionArray;
class NormalArray;
class UVArray;
class ColorArray;
class FaceArray;
class PrimitiveSphere;
class DiscreteLOD;
class LODRangeInfo;
class NodeDistEvent;

// Services the scene reaches through its Core.
class GroupCache;
class InputManager;
class Mouse;
class Keyboard;
class EventManager;
class ModuleContainer;
class MessageModule;
class DownloadModule;
class VideoDriver;
class VideoDevice;
class Renderer;
class GeometryUtil;
class Selection;
class NetClient;
class Player;
class SceneGraphUtil;
class Physics;
class Collider;
class InsideSphereResult;
class BPlanTool;

/// Receives the texts of long operations (loading, saving, clean-up) in the
/// order they happen: fn(userData, text). userData is the value given with
/// the callback, wide enough to carry a pointer.
using ProgressCallback = void (*)(intptr_t userData, const char* text);

/// Asked for resources kept outside a scene file: fn(userData, requester,
/// fileName), where requester is the Bitmap that needs its pixels or the
/// level-of-detail object that needs its level. The answer is the handler's
/// own result (0 = the request was taken).
using ResourceRequestHandler = int (*)(intptr_t userData, Element* requester, const char* fileName);

}  // namespace MRV2
