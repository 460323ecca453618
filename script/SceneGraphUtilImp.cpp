// The scene construction and geometry service: builds nodes, viewports,
// cameras, lights, textures and meshes in the shapes the scene model
// expects, picks meshes along rays and measures them, turns text into
// textures and billboards, and reworks meshes and the scene as a whole.
#include "script/SceneGraphUtilImp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Math3D.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "interfaces/GeometryUtil.h"
#include "interfaces/Renderer.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "scene/Animatable.h"
#include "scene/Array.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Material.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/TextBitmap.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "plan/BPolygonizer.h"

namespace MRV2 {

namespace {

constexpr float kBoxEmpty = 3.4028235e38f;
constexpr int kRead = IteratorType::Read;
constexpr int kEdit = IteratorType::Edit;
/// Vertex indices are 16 bits: no segment may hold more vertices.
constexpr int kMaxSegmentVertices = 65536;
constexpr double kPi = 3.1415927410125732;  // the single-precision pi

Element* Current(Iterator* it) { return it && !it->IsEnd() ? static_cast<Element*>(it->GetCurrent()) : nullptr; }

Element* FirstOf(Iterator* it) {
  if (!it) return nullptr;
  it->First();
  return Current(it);
}

/// Gives an iterator back to the element that lent it when the walk ends.
template <class O, int (O::*Give)(Iterator**)>
class Held {
public:
  Held(O* owner, Iterator* it) : mOwner(owner), mIt(it) {}
  ~Held() { Reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  void Reset() {
    if (mIt) (mOwner->*Give)(&mIt);
    mIt = nullptr;
  }
  Iterator* get() const { return mIt; }
  Iterator* operator->() const { return mIt; }
  explicit operator bool() const { return mIt != nullptr; }
  Element* First() const { return FirstOf(mIt); }
  int Count() const { return mIt ? mIt->GetCount() : 0; }
  /// The element at position n, or null.
  Element* At(int n) const {
    if (!mIt || n < 0 || mIt->Seek(n) != 0) return nullptr;
    return Current(mIt);
  }

private:
  O* mOwner;
  Iterator* mIt;
};

class Frames : public Held<Animatable, &Animatable::ReleaseFrames> {
public:
  Frames(Element* element, int mode) : Frames(InterfaceOf<Animatable>(element), mode) {}
  Frames(Animatable* a, int mode) : Held(a, a ? a->GetFrames(mode) : nullptr) {}
};

class FaceSegments : public Held<MeshFrame, &MeshFrame::ReleaseFaceSegments> {
public:
  FaceSegments(MeshFrame* f, int mode) : Held(f, f ? f->GetFaceSegments(mode) : nullptr) {}
};

class VertexSegments : public Held<FaceSegment, &FaceSegment::ReleaseVertexSegments> {
public:
  VertexSegments(FaceSegment* s, int mode) : Held(s, s ? s->GetVertexSegments(mode) : nullptr) {}
};

class Fragments : public Held<FaceSegment, &FaceSegment::ReleaseTextureFragments> {
public:
  Fragments(FaceSegment* s, int mode) : Held(s, s ? s->GetTextureFragments(mode) : nullptr) {}
};

/// The first element of an owner's list (a list of T), or a new T appended
/// to it when the list is empty; null when the list cannot be had or the
/// element cannot be made.
template <class T, class List, class Owner>
T* FirstOrAppended(Core* core, Owner* owner) {
  {
    List read(owner, kRead);
    if (auto* first = KindCastAs<T>(read.First())) return first;
  }
  List edit(owner, kEdit);
  if (!edit) return nullptr;
  auto* made = KindCastAs<T>(core->Create(T::kKind, 0));
  if (made) edit->Append(made);
  return made;
}

/// What owner holds through get, or a new element of T's kind handed to
/// set; null without an owner or when the element cannot be made.
template <class T, class Owner>
T* HeldOrAttached(Core* core, Owner* owner, T* (Owner::*get)(), int (Owner::*set)(T*)) {
  if (!owner) return nullptr;
  if (T* held = (owner->*get)()) return held;
  auto* made = KindCastAs<T>(core->Create(T::kKind, 0));
  (owner->*set)(made);
  return made;
}

class NodeElements : public Held<Node, &Node::ReleaseElements> {
public:
  NodeElements(Node* n, int mode) : Held(n, n ? n->GetElements(mode) : nullptr) {}
};

class ChildNodes : public Held<Node, &Node::ReleaseChildNodes> {
public:
  ChildNodes(Node* n, int mode) : Held(n, n ? n->GetChildNodes(mode) : nullptr) {}
};

/// One kind list of a scene, given back when the walk ends.
class SceneList {
public:
  SceneList(SceneGraph* scene, int kind, int mode)
      : mScene(scene), mKind(kind), mIt(scene ? scene->GetList(kind, mode) : nullptr) {}
  ~SceneList() {
    if (mIt) mScene->ReleaseList(mKind, &mIt);
  }
  SceneList(const SceneList&) = delete;
  SceneList& operator=(const SceneList&) = delete;
  Iterator* operator->() const { return mIt; }
  Iterator* get() const { return mIt; }
  explicit operator bool() const { return mIt != nullptr; }

private:
  SceneGraph* mScene;
  int mKind;
  Iterator* mIt;
};

/// Calls f with every element of the iterator, in order.
template <class F>
void Each(Iterator* it, F&& f) {
  if (!it) return;
  for (it->First(); !it->IsEnd(); it->Next())
    if (auto* e = static_cast<Element*>(it->GetCurrent())) f(e);
}

/// Calls visit with node and every node below it, parents before children
/// and children in list order. The walk keeps its own stack, so no depth of
/// tree can exhaust the thread's.
template <class F>
void EachNodeOfTree(Node* node, F&& visit) {
  std::vector<Node*> pending{node};
  std::vector<Node*> children;
  while (!pending.empty()) {
    Node* next = pending.back();
    pending.pop_back();
    visit(next);
    children.clear();
    ChildNodes list(next, kRead);
    Each(list.get(), [&](Element* e) {
      if (auto* child = KindCastAs<Node>(e)) children.push_back(child);
    });
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

/// The frame of an Animatable element at its current frame number (taken
/// modulo the frame count when wrap is set), or null.
template <class T>
T* CurrentFrameOf(Element* element, bool wrap) {
  Animatable* a = InterfaceOf<Animatable>(element);
  if (!a) return nullptr;
  Frames frames(a, kRead);
  if (!frames) return nullptr;
  int n = a->GetCurrentFrame();
  if (wrap) {
    int count = std::max(frames.Count(), 1);
    n = ((n % count) + count) % count;
  }
  return KindCastAs<T>(frames.At(n));
}

template <class T>
T* FirstFrameOf(Element* element) {
  Frames frames(element, kRead);
  return KindCastAs<T>(frames.First());
}

Matrix4x4 WorldOf(Node* node) {
  Matrix4x4 m;
  if (const float* data = node ? node->GetWorldMatrixData() : nullptr)
    std::memcpy(m.m, data, sizeof(m.m));
  else
    MatrixIdentity(m);
  return m;
}

/// The positions of an array as floats (x, y, z each) and their number;
/// null unless the array holds plain float elements.
const float* PositionsOf(PositionArray* array, int* count) {
  *count = 0;
  if (!array || array->GetArgument() != 0 || array->GetCount() <= 0) return nullptr;
  const auto* data = static_cast<const float*>(array->GetData());
  if (data) *count = array->GetCount();
  return data;
}

/// The normals as floats and their number; packed normals count as none.
const float* NormalsOf(NormalArray* array, int* count) {
  *count = 0;
  if (!array || array->GetArgument() != 0 || array->GetCount() <= 0) return nullptr;
  const auto* data = static_cast<const float*>(array->GetData());
  if (data) *count = array->GetCount();
  return data;
}

/// Puts an array into the edit form so that values can be appended.
bool Editable(Element* element) {
  Array* a = InterfaceOf<Array>(element);
  if (!a) return false;
  return a->IsEditing() || a->SetEditing(1) == 0;
}

void EmptyBox(float* box) {
  for (int i = 0; i < 3; ++i) {
    box[2 * i] = kBoxEmpty;
    box[2 * i + 1] = -kBoxEmpty;
  }
}

void GrowBox(float* box, const Vector3& p) {
  const float v[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    box[2 * i] = std::min(box[2 * i], v[i]);
    box[2 * i + 1] = std::max(box[2 * i + 1], v[i]);
  }
}

void MergeBox(float* box, const float* other) {
  for (int i = 0; i < 3; ++i) {
    box[2 * i] = std::min(box[2 * i], other[2 * i]);
    box[2 * i + 1] = std::max(box[2 * i + 1], other[2 * i + 1]);
  }
}

Vector3 VertexAt(const float* positions, int index) {
  return {positions[3 * index], positions[3 * index + 1], positions[3 * index + 2]};
}

/// A colour channel from a float product: truncated, low 8 bits kept.
uint32_t WrappedByte(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFFu;
}

/// The transform that takes a vertex segment's positions into the space a
/// mesh's boxes are measured in: the mesh node's world matrix, or, for a
/// face segment of several vertex segments, inverse(mesh world) x the world
/// matrix of the node of its first vertex segment.
Matrix4x4 SegmentTransform(Node* meshNode, FaceSegment* segment, VertexSegments& vertexSegments) {
  Matrix4x4 t = WorldOf(meshNode);
  if (vertexSegments.Count() > 1) {
    auto* first = KindCastAs<VertexSegment>(vertexSegments.First());
    Matrix4x4 inverse = t;
    MatrixInvertAffine(inverse);
    Matrix4x4 other = WorldOf(first ? first->GetNode() : nullptr);
    MatrixMultiply(inverse, t, other);
  }
  return t;
}

/// Calls f with every position of every vertex segment of every face
/// segment of every frame of the mesh, taken through the segment transform.
template <class F>
void EachMeshPosition(Mesh* mesh, F&& f) {
  Node* node = mesh->GetNode();
  Frames frames(mesh, kRead);
  Each(frames.get(), [&](Element* fe) {
    FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
    Each(segments.get(), [&](Element* se) {
      auto* segment = KindCastAs<FaceSegment>(se);
      VertexSegments vertices(segment, kRead);
      if (!vertices) return;
      const Matrix4x4 t = SegmentTransform(node, segment, vertices);
      Each(vertices.get(), [&](Element* ve) {
        auto* vs = KindCastAs<VertexSegment>(ve);
        int count = 0;
        const float* p = PositionsOf(vs ? vs->GetPositionArray() : nullptr, &count);
        for (int i = 0; i < count; ++i) {
          Vector3 q;
          TransformPoint(q, VertexAt(p, i), t);
          f(q);
        }
      });
    });
  });
}

/// The axis index (0-2) and direction of an axis number: 1 x, 2 y, 3 z,
/// negative numbers reversed, numbers above 3 wrapping. False for 0.
bool AxisOf(int axis, int* index, float* sign) {
  if (axis == 0) return false;
  const int magnitude = axis < 0 ? -axis : axis;
  *index = (magnitude - 1) % 3;
  *sign = axis < 0 ? -1.0f : 1.0f;
  return true;
}

/// The first face segment of a mesh's first frame, with the lists taken in
/// the given mode.
FaceSegment* FirstFaceSegment(Mesh* mesh, int mode) {
  Frames frames(mesh, mode);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), mode);
  return KindCastAs<FaceSegment>(segments.First());
}

}  // namespace

int SceneGraphUtilImp::Destroy() {
  if (mCore && mCore->GetInstance(Kind::SceneGraphUtil) == this) mCore->SetInstance(Kind::SceneGraphUtil, nullptr);
  return ElementBase::Destroy();
}

SceneGraph* SceneGraphUtilImp::CurrentScene() { return KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph)); }

// ---------------------------------------------------------------------------
// Construction

Node* SceneGraphUtilImp::CreateNode(SceneGraph* scene, const char* name, Node* parent, float x, float y, float z,
                                    float stepX, float stepY, float stepZ, int frameCount) {
  if (!scene) return nullptr;
  SceneList nodes(scene, Kind::Node, kEdit);
  if (!nodes) return nullptr;
  auto* node = KindCastAs<Node>(mCore->Create(Kind::Node, 0));
  if (!node) return nullptr;
  node->SetParent(parent ? parent : scene->GetSceneRoot());
  if (Name* n = InterfaceOf<Name>(node)) n->SetName(name);
  {
    Frames frames(node, kEdit);
    float ax = 0, ay = 0, az = 0;
    for (int i = 0; frames && i < frameCount; ++i) {
      ax += stepX;
      ay += stepY;
      az += stepZ;
      auto* matrix = KindCastAs<Matrix>(mCore->Create(Kind::Matrix, 0));
      if (!matrix) break;
      Matrix4x4 m;
      MatrixIdentity(m);
      EulerToMatrix(ax, ay, az, m);
      m[12] = x;
      m[13] = y;
      m[14] = z;
      matrix->SetData(m.m);
      frames->Append(matrix);
    }
  }
  nodes->Append(node);
  return node;
}

Viewport* SceneGraphUtilImp::MakeViewport(Node* node, unsigned minLight, unsigned background) {
  SceneList viewports(CurrentScene(), Kind::Viewport, kEdit);
  if (!viewports) return nullptr;
  auto* viewport = KindCastAs<Viewport>(mCore->Create(Kind::Viewport, 0));
  if (!viewport) return nullptr;
  viewport->SetNode(node);
  {
    Frames frames(viewport, kEdit);
    if (frames)
      if (auto* frame = KindCastAs<ViewportFrame>(mCore->Create(Kind::ViewportFrame, 0))) {
        frame->SetViewportOffset(0, 0);
        frame->SetViewportSize(1, 1);
        frame->SetViewportAmbientColor(0x00000000);
        frame->SetViewportMaxLight(0xFFFFFFFF);
        frame->SetViewportMinLight(minLight);
        frame->SetViewportBackgroundColor(background);
        frames->Append(frame);
      }
  }
  viewports->Append(viewport);
  return viewport;
}

Viewport* SceneGraphUtilImp::CreateViewport(Node* node) { return MakeViewport(node, 0x00000000, 0xFFFFFFFF); }
Viewport* SceneGraphUtilImp::CreateViewportBlueGrey(Node* node) {
  return MakeViewport(node, 0x00606060, 0xFFD8E5FF);
}
Viewport* SceneGraphUtilImp::CreateViewportBlue(Node* node) { return MakeViewport(node, 0x00000000, 0xFFD8E5FF); }

Camera* SceneGraphUtilImp::CreateCamera(Node* node, Node* target, float fieldOfView) {
  SceneList cameras(CurrentScene(), Kind::Camera, kEdit);
  if (!cameras) return nullptr;
  auto* camera = KindCastAs<Camera>(mCore->Create(Kind::Camera, 0));
  if (!camera) return nullptr;
  camera->SetNode(node);
  camera->SetCameraTarget(target);
  camera->SetCameraMovableValue(1);
  camera->SetCameraParameter(1, 0.5f);
  {
    Frames frames(camera, kEdit);
    if (frames)
      if (auto* frame = KindCastAs<CameraFrame>(mCore->Create(Kind::CameraFrame, 0))) {
        frame->SetCameraFOV(fieldOfView);
        frame->SetClipPlanes(8.0f, -1.0f);
        frames->Append(frame);
      }
  }
  cameras->Append(camera);
  return camera;
}

Light* SceneGraphUtilImp::CreateLight(Node* node, float attenuation0, float attenuation1, float attenuation2) {
  SceneList lights(CurrentScene(), Kind::Light, kEdit);
  if (!lights) return nullptr;
  auto* light = KindCastAs<Light>(mCore->Create(Kind::Light, 0));
  if (!light) return nullptr;
  light->SetNode(node);
  {
    Frames frames(light, kEdit);
    if (frames)
      if (auto* frame = KindCastAs<LightFrame>(mCore->Create(Kind::LightFrame, 0))) {
        frame->SetLightRange(1e8f);
        frame->SetLightAttenuation(attenuation0, attenuation1, attenuation2);
        frame->SetLightDiffuseColor(1, 1, 1, 1);
        frame->SetLightSpecularColor(1, 1, 1, 1);
        frame->SetLightAmbientColor(0, 0, 0, 1);
        frames->Append(frame);
      }
  }
  lights->Append(light);
  return light;
}

Texture* SceneGraphUtilImp::CreateTexture(TextureFragment* fragment, const char* path) {
  if (!fragment) return nullptr;
  auto* texture = KindCastAs<Texture>(mCore->Create(Kind::Texture, 0));
  if (texture) {
    bool alpha = false;
    {
      Frames frames(texture, kEdit);
      auto* bitmap = frames ? KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0)) : nullptr;
      if (bitmap) {
        bitmap->SetFilePath(path);
        bitmap->SetBitmapMipMap(true);
        bitmap->SetBitmapCompression(0.1f);
        if (bitmap->Load(nullptr) != 0) {
          // A picture that cannot be read still leaves a texture to draw.
          bitmap->SetBitmapWidth(1);
          bitmap->SetBitmapHeight(1);
          bitmap->SetPixelFormat(6);
          bitmap->SetBitmapExternal(false);
        }
        frames->Append(bitmap);
        alpha = bitmap->GetAlphaMask() != 0;
      }
    }
    texture->SetTextureFlag(true);
    if (alpha) texture->SetHasAlpha(true);
  }
  fragment->SetTexture(texture);
  return texture;
}

Material* SceneGraphUtilImp::ApplyMaterialPreset(int preset, Mesh* mesh) {
  struct Preset {
    unsigned ambient, diffuse, emissive, specular;
    int specularEnabled;  // -1 keeps the default
    float power;          // below 0 keeps the default
    float transparency;   // below 0 keeps the default
  };
  static constexpr Preset kPresets[] = {
      {0xFF262524, 0xFF595754, 0xFF999691, 0xFF000000, 0, 60, -1},
      {0xFFA0A0A0, 0xFFFFFFFF, 0xFF606060, 0x00000000, -1, -1, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0x00000000, -1, -1, -1},
      {0xFF000000, 0xFF000000, 0x00000000, 0x00000000, 0, -1, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0, -1, -1},
      {0xFF000000, 0xFF000000, 0xFF00FF00, 0x00000000, 0, -1, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFA0A0A0, 0x00000000, 0, -1, -1},
      {0xFF000000, 0xFF000000, 0xFFD8D5CD, 0xFF000000, 0, 60, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0x00000000, 0, -1, 0.5f},
      {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0, -1, 0.35f},
  };
  if (!mesh) return nullptr;
  Frames frames(mesh, kRead);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kRead);
  if (!segments.First()) return nullptr;
  auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0));
  if (!material) return nullptr;
  if (preset >= 0 && preset < static_cast<int>(std::size(kPresets))) {
    const Preset& p = kPresets[preset];
    material->SetMaterialAmbientColor(p.ambient);
    material->SetMaterialDiffuseColor(p.diffuse);
    material->SetMaterialEmissiveColor(p.emissive);
    material->SetMaterialSpecularColor(p.specular);
    if (p.specularEnabled >= 0) material->SetSpecularEnabled(p.specularEnabled != 0);
    if (p.power >= 0) material->SetMaterialPower(p.power);
    if (p.transparency >= 0) material->SetMaterialTransparency(p.transparency);
  }
  // The first segment takes the reference the new material starts without.
  Each(segments.get(), [&](Element* e) {
    if (auto* segment = KindCastAs<FaceSegment>(e)) segment->SetMaterial(material);
  });
  return material;
}

Material* SceneGraphUtilImp::CreateColorMaterial(float r, float g, float b, float ambientFactor, float diffuseFactor,
                                                 float emissiveFactor, float specularFactor, float power) {
  auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0));
  if (!material) return nullptr;
  auto colour = [&](float factor) -> PackedColor {
    return 0xFF000000u | WrappedByte(double(r) * 255.0 * factor) << 16 |
           WrappedByte(double(g) * 255.0 * factor) << 8 | WrappedByte(double(b) * 255.0 * factor);
  };
  material->SetMaterialAmbientColor(colour(ambientFactor));
  material->SetMaterialDiffuseColor(colour(diffuseFactor));
  material->SetMaterialEmissiveColor(colour(emissiveFactor));
  material->SetMaterialSpecularColor(colour(specularFactor));
  material->SetSpecularEnabled(specularFactor > 0);
  material->SetMaterialPower(power);
  return material;
}

void SceneGraphUtilImp::SetRotation(Node* node, float x, float y, float z) {
  auto* matrix = FirstFrameOf<Matrix>(node);
  if (!matrix) return;
  Matrix4x4 m;
  std::memcpy(m.m, matrix->ReadData(), sizeof(m.m));
  EulerToMatrix(x, y, z, m);
  matrix->SetData(m.m);
}

void SceneGraphUtilImp::ResetMatrices(Node* node) {
  Frames frames(node, kRead);
  Matrix4x4 identity;
  MatrixIdentity(identity);
  Each(frames.get(), [&](Element* e) {
    if (auto* matrix = KindCastAs<Matrix>(e)) matrix->SetData(identity.m);
  });
}

void SceneGraphUtilImp::LookAt(Node* node, float x, float y, float z) {
  auto* matrix = FirstFrameOf<Matrix>(node);
  float* data = matrix ? matrix->GetData() : nullptr;
  if (!data) return;
  Matrix4x4 m;
  std::memcpy(m.m, data, sizeof(m.m));
  const Vector3 eye{m[12], m[13], m[14]};
  if (LookAtMatrix(m, eye, Vector3{x, y, z}) == 0) matrix->SetData(m.m);
}

Mesh* SceneGraphUtilImp::FindMesh(Node* node) {
  NodeElements elements(node, kRead);
  Mesh* found = nullptr;
  Each(elements.get(), [&](Element* e) {
    if (!found) found = KindCastAs<Mesh>(e);
  });
  return found;
}

void SceneGraphUtilImp::RemoveNodeMeshes(Node* node) {
  SceneGraph* scene = CurrentScene();
  if (!scene || !node) return;
  // Removing a mesh edits the node's element list: collect them first.
  std::vector<Mesh*> meshes;
  {
    NodeElements elements(node, kRead);
    Each(elements.get(), [&](Element* e) {
      if (auto* mesh = KindCastAs<Mesh>(e)) meshes.push_back(mesh);
    });
  }
  for (Mesh* mesh : meshes) scene->RemoveMesh(mesh);
}

MeshFrame* SceneGraphUtilImp::GetOrCreateMeshFrame(Mesh* mesh) { return FirstOrAppended<MeshFrame, Frames>(mCore, mesh); }

FaceSegment* SceneGraphUtilImp::GetOrCreateFaceSegment(MeshFrame* frame) {
  return frame ? FirstOrAppended<FaceSegment, FaceSegments>(mCore, frame) : nullptr;
}

VertexSegment* SceneGraphUtilImp::GetOrCreateVertexSegment(FaceSegment* segment) {
  return segment ? FirstOrAppended<VertexSegment, VertexSegments>(mCore, segment) : nullptr;
}

TextureFragment* SceneGraphUtilImp::GetOrCreateTextureFragment(FaceSegment* segment) {
  return segment ? FirstOrAppended<TextureFragment, Fragments>(mCore, segment) : nullptr;
}

PositionArray* SceneGraphUtilImp::GetOrCreatePositionArray(VertexSegment* segment) {
  return HeldOrAttached(mCore, segment, &VertexSegment::GetPositionArray, &VertexSegment::SetPositionArray);
}

NormalArray* SceneGraphUtilImp::GetOrCreateNormalArray(VertexSegment* segment) {
  return HeldOrAttached(mCore, segment, &VertexSegment::GetNormalArray, &VertexSegment::SetNormalArray);
}

ColorArray* SceneGraphUtilImp::GetOrCreateColorArray(FaceSegment* segment) {
  return HeldOrAttached(mCore, segment, &FaceSegment::GetColorArray, &FaceSegment::SetColorArray);
}

UVArray* SceneGraphUtilImp::GetOrCreateUVArray(TextureFragment* fragment) {
  return HeldOrAttached(mCore, fragment, &TextureFragment::GetUVArray, &TextureFragment::SetUVArray);
}

Texture* SceneGraphUtilImp::GetOrCreateTexture(TextureFragment* fragment) {
  return HeldOrAttached(mCore, fragment, &TextureFragment::GetTexture, &TextureFragment::SetTexture);
}

Bitmap* SceneGraphUtilImp::GetOrCreateBitmap(Texture* texture) {
  {
    Frames frames(texture, kRead);
    if (auto* bitmap = KindCastAs<Bitmap>(frames.First())) return bitmap;
  }
  Frames frames(texture, kEdit);
  if (!frames) return nullptr;
  auto* bitmap = KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0));
  if (bitmap) frames->Append(bitmap);
  return bitmap;
}

void SceneGraphUtilImp::MakeUniqueName(String* name) {
  const char* text = name ? name->GetText() : nullptr;
  SceneGraph* scene = CurrentScene();
  if (!text || !scene) return;
  Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  if (!strings) return;
  const std::string base = text;
  const std::string pattern = base + "*";
  SceneList nodes(scene, Kind::Node, kRead);
  auto nameOf = [](Element* e) -> const char* {
    Name* n = InterfaceOf<Name>(e);
    return n ? n->GetName() : nullptr;
  };
  int matching = 0;
  Each(nodes.get(), [&](Element* e) {
    const char* nodeName = nameOf(e);
    if (nodeName && strings->MatchWildcard(nodeName, pattern.c_str()) == 0) ++matching;
  });
  for (int k = matching + 1; k <= matching + 100; ++k) {
    // Five characters of the number, as the name buffers hold.
    char number[6];
    strings->FormatInt(k, number, 5);
    const std::string candidate = base + number;
    bool taken = false;
    Each(nodes.get(), [&](Element* e) {
      const char* nodeName = nameOf(e);
      if (!taken && nodeName && strings->CompareNoCase(nodeName, candidate.c_str()) == 0) taken = true;
    });
    if (!taken) {
      name->Set(candidate.c_str());
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Primitive meshes

template <class Fill>
Mesh* SceneGraphUtilImp::BuildMesh(Node* node, int faceForm, Fill fill, FaceSegment** segmentOut) {
  if (segmentOut) *segmentOut = nullptr;
  SceneList meshes(CurrentScene(), Kind::Mesh, kEdit);
  if (!meshes) return nullptr;
  auto* mesh = KindCastAs<Mesh>(mCore->Create(Kind::Mesh, 0));
  if (!mesh) return nullptr;
  mesh->SetNode(node);
  auto* frame = KindCastAs<MeshFrame>(mCore->Create(Kind::MeshFrame, 0));
  auto* segment = frame ? KindCastAs<FaceSegment>(mCore->Create(Kind::FaceSegment, 0)) : nullptr;
  auto* vertices = segment ? KindCastAs<VertexSegment>(mCore->Create(Kind::VertexSegment, 0)) : nullptr;
  if (vertices) {
    Element* parts[4] = {mCore->Create(Kind::PositionArray, 0), mCore->Create(Kind::NormalArray, 0),
                         mCore->Create(Kind::FaceArray, faceForm), mCore->Create(Kind::Material, 0)};
    MeshArrays arrays{KindCastAs<PositionArray>(parts[0]), KindCastAs<NormalArray>(parts[1]),
                      KindCastAs<FaceArray>(parts[2]), KindCastAs<Material>(parts[3])};
    if (arrays.positions && arrays.normals && arrays.faces && arrays.material) {
      fill(arrays);
      vertices->SetNode(mesh->GetNode());
      vertices->SetPositionArray(arrays.positions);
      vertices->SetNormalArray(arrays.normals);
      segment->SetFaceArray(arrays.faces);
      segment->SetMaterial(arrays.material);
      VertexSegments list(segment, kEdit);
      if (list) list->Append(vertices);
      if (!list) ReleaseAndClear(vertices);
    } else {
      for (Element*& part : parts) mCore->ReleaseElement(&part);
      ReleaseAndClear(vertices);
    }
  }
  if (segment) {
    FaceSegments list(frame, kEdit);
    if (list) list->Append(segment);
    if (segmentOut && list) *segmentOut = segment;
    if (!list) ReleaseAndClear(segment);
  }
  if (frame) {
    Frames list(mesh, kEdit);
    if (list) list->Append(frame);
    if (!list) ReleaseAndClear(frame);
  }
  meshes->Append(mesh);
  return mesh;
}

Mesh* SceneGraphUtilImp::BuildTriangles(Node* node, const float* corners, int triangleCount) {
  return BuildMesh(
      node, 0,
      [&](MeshArrays& a) {
        for (int t = 0; t < triangleCount; ++t) {
          Vector3 tri[3];
          for (int k = 0; k < 3; ++k) tri[k] = VertexAt(corners, 3 * t + k);
          Vector3 normal;
          TriangleNormal(normal, tri);
          Vector3Normalize(normal);
          for (int k = 0; k < 3; ++k) {
            a.positions->AppendValue(tri[k].x, tri[k].y, tri[k].z);
            a.normals->AppendValue(normal.x, normal.y, normal.z);
            a.faces->AppendValue(static_cast<uint16_t>(3 * t + k));
          }
        }
        a.material->SetMaterialAmbientColor(0xFF888888);
        a.material->SetMaterialDiffuseColor(0xFFFFFFFF);
        a.material->SetMaterialEmissiveColor(0xFF050505);
        a.material->SetMaterialSpecularColor(0xFFFFFFFF);
        a.material->SetMaterialPower(11.31f);
        a.material->SetSpecularEnabled(true);
      },
      nullptr);
}

Mesh* SceneGraphUtilImp::GenerateBox(Node* node, const float* box) {
  RemoveNodeMeshes(node);
  if (!box) return nullptr;
  const float x[2] = {box[0], box[1]}, y[2] = {box[2], box[3]}, z[2] = {box[4], box[5]};
  // Corners by (x, y, z) bits, two triangles per side.
  static constexpr unsigned char kCorners[12][3][3] = {
      {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}},  // z minimum
      {{0, 1, 1}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 1}, {1, 0, 1}, {1, 1, 1}},  // z maximum
      {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}}, {{1, 0, 1}, {1, 1, 0}, {1, 1, 1}},  // x maximum
      {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 1, 1}, {1, 1, 0}, {0, 1, 0}},  // y maximum
      {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}, {0, 0, 0}},  // y minimum
      {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}},  // x minimum
  };
  float corners[12 * 9];
  for (int t = 0; t < 12; ++t)
    for (int k = 0; k < 3; ++k) {
      corners[9 * t + 3 * k] = x[kCorners[t][k][0]];
      corners[9 * t + 3 * k + 1] = y[kCorners[t][k][1]];
      corners[9 * t + 3 * k + 2] = z[kCorners[t][k][2]];
    }
  return BuildTriangles(node, corners, 12);
}

Mesh* SceneGraphUtilImp::GeneratePyramid(Node* node, float angle, float length) {
  angle = std::min(angle, 90.0f);
  RemoveNodeMeshes(node);
  const double a = angle * kPi / 180.0;
  const float r = static_cast<float>(length * std::sin(a)), h = static_cast<float>(length * std::cos(a));
  const float T[3] = {0, 0, 0}, K1[3] = {r, r, -h}, K2[3] = {r, -r, -h}, K3[3] = {-r, -r, -h}, K4[3] = {-r, r, -h};
  const float* order[18] = {K1, T, K2, K2, T, K3, K3, T, K4, K4, T, K1, K3, K1, K2, K4, K1, K3};
  float corners[18 * 3];
  for (int i = 0; i < 18; ++i) std::memcpy(corners + 3 * i, order[i], 3 * sizeof(float));
  return BuildTriangles(node, corners, 6);
}

void SceneGraphUtilImp::GenerateSphere(Node* node, float radius, int rings, unsigned diffuseColour) {
  if (!node) return;
  // 2 + 2n^2 vertices must fit the 16-bit indices.
  const int n = std::clamp(rings, 2, 181);
  BuildMesh(
      node, 1,
      [&](MeshArrays& a) {
        a.positions->AppendValue(0, 0, -radius);
        a.normals->AppendValue(0, 0, -1);
        a.positions->AppendValue(0, 0, radius);
        a.normals->AppendValue(0, 0, 1);
        for (int k = 1; k <= n; ++k) {
          const double phi = k * kPi / (n + 1);
          for (int i = 0; i < 2 * n; ++i) {
            const double theta = i * kPi / n;
            Vector3 p{static_cast<float>(-radius * std::sin(theta) * std::sin(phi)),
                      static_cast<float>(-radius * std::cos(theta) * std::sin(phi)),
                      static_cast<float>(-radius * std::cos(phi))};
            a.positions->AppendValue(p.x, p.y, p.z);
            Vector3Normalize(p);
            a.normals->AppendValue(p.x, p.y, p.z);
          }
        }
        auto put = [&](int index) { a.faces->AppendValue(static_cast<uint16_t>(index)); };
        const int ring = 2 * n;
        for (int i = 0; i < ring; ++i) {
          put(0);
          put(2 + i);
        }
        for (int k = 1; k < n; ++k) {
          const int first = 2 + (k - 1) * ring, upper = first + ring;
          for (int i = 0; i < ring; ++i) {
            const int next = i == ring - 1 ? first : first + i + 1;
            put(first + i);
            put(upper + i);
            put(next);
            put(upper + i);
            put(next);
            put(i == ring - 1 ? upper : upper + i);
          }
        }
        const int last = 2 + (n - 1) * ring;
        for (int i = 0; i < ring; ++i) {
          put(i == ring - 1 ? last : last + i + 1);
          put(1);
        }
        a.material->SetMaterialDiffuseColor(diffuseColour);
        a.material->SetMaterialSpecularColor(0xFF202020);
        a.material->SetMaterialPower(10);
        a.material->SetSpecularEnabled(true);
      },
      nullptr);
}

Mesh* SceneGraphUtilImp::GenerateSkySphere(Node* node, float radius, int rings, const char* bitmapPath,
                                           int mapping) {
  // a rings of 2a + 1 vertices must fit the 16-bit indices.
  const int a = std::clamp(rings, 0, 180);
  UVArray* uvs = nullptr;
  FaceSegment* segment = nullptr;
  Mesh* mesh = BuildMesh(
      node, 1,
      [&](MeshArrays& arrays) {
        uvs = KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0));
        for (int i = 0; i < a; ++i) {
          // A single ring stands at the top.
          const double phi = a > 1 ? i * kPi / (a - 1) : 0.0;
          for (int j = 0; j <= 2 * a; ++j) {
            const double theta = j * kPi / a;
            Vector3 p{static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                      static_cast<float>(radius * std::cos(theta) * std::sin(phi)),
                      static_cast<float>(radius * std::cos(phi))};
            arrays.positions->AppendValue(p.x, p.y, p.z);
            Vector3Normalize(p);
            arrays.normals->AppendValue(p.x, p.y, p.z);
            const float u = static_cast<float>(theta / (2 * kPi));
            double v = phi / kPi;
            if (mapping == 2)
              v = v <= 0.58 ? v * 1.6931034983302993 : (v - 0.58) * 1.7241379806459602 * 0.018 + 0.9820000007748604;
            float vf = static_cast<float>(v);
            if (vf > 0.999f) vf = 1.0f;
            if (uvs) uvs->AppendValue(u, vf);
          }
        }
        const int width = 2 * a + 1;
        for (int r = 0; r + 1 < a; ++r) {
          const int c = r * width, e = c + width;
          for (int g = 0; g < 2 * a; ++g) {
            for (int index : {c + g, e + g, c + g + 1, e + g, c + g + 1, g == 2 * a - 1 ? e + g + 1 : e + g})
              arrays.faces->AppendValue(static_cast<uint16_t>(index));
          }
        }
        arrays.material->SetMaterialDiffuseColor(0xFFFFFFFF);
        arrays.material->SetMaterialEmissiveColor(0xFFFFFFFF);
        arrays.material->SetMaterialTwoSided(false);
      },
      &segment);
  // The texture layer joins the segment after its vertices.
  auto* fragment = segment ? KindCastAs<TextureFragment>(mCore->Create(Kind::TextureFragment, 0)) : nullptr;
  if (fragment) {
    fragment->SetUVArray(uvs);
    uvs = nullptr;
    if (auto* texture = KindCastAs<Texture>(mCore->Create(Kind::Texture, 0))) {
      {
        Frames frames(texture, kEdit);
        auto* bitmap = frames ? KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0)) : nullptr;
        if (bitmap) {
          bitmap->SetFilePath(bitmapPath);
          bitmap->SetBitmapCompression(0.03f);
          bitmap->Load(nullptr);
          frames->Append(bitmap);
        }
      }
      texture->SetTextureFlag(true);
      fragment->SetTexture(texture);
    }
    Fragments fragments(segment, kEdit);
    if (fragments) fragments->Append(fragment);
    if (!fragments) ReleaseAndClear(fragment);
  }
  if (uvs) ReleaseAndClear(uvs);
  return mesh;
}

void SceneGraphUtilImp::AppendGridQuad(SceneGraph* scene, Node* node, float p0x, float p0y, float p0z, float p1x,
                                       float p1y, float p1z, float vx, float vy, float vz, float wx, float wy,
                                       float wz, float cellSize) {
  const Vector3 p0{p0x, p0y, p0z}, v{vx, vy, vz}, w{wx, wy, wz};
  Vector3 d;
  Vector3Subtract(d, Vector3{p1x, p1y, p1z}, p0);
  const float lengthV = Vector3Length(v), lengthW = Vector3Length(w), lengthD = Vector3Length(d);
  if (!node || !(lengthV > 0.1f) || !(lengthW > 0.1f) || !(lengthD > 0.1f)) return;
  if (!(cellSize > 0) || !std::isfinite(cellSize)) return;
  const double columnsRaw = std::trunc(lengthD / cellSize);
  const int columns = columnsRaw < 2 ? 2 : static_cast<int>(std::min(columnsRaw, 100.0)) + 1;
  const double rowsRaw = std::trunc((lengthV + lengthW) / 2 / cellSize);
  const int rows = (rowsRaw < 2 ? 1 : static_cast<int>(std::min(rowsRaw, 100.0))) + 1;
  // A quad whose normal or far corners are not finite (sides too long for
  // floats) would put NaN into the mesh: it is dropped.
  Vector3 n;
  Vector3Cross(n, v, d);
  Vector3Normalize(n);
  const Vector3 far0{p0.x + v.x, p0.y + v.y, p0.z + v.z}, far1{p1x + w.x, p1y + w.y, p1z + w.z};
  for (const Vector3& q : {n, far0, far1})
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;

  Mesh* mesh = nullptr;
  {
    NodeElements elements(node, kEdit);
    Each(elements.get(), [&](Element* e) {
      if (!mesh) mesh = KindCastAs<Mesh>(e);
    });
  }
  if (!mesh) {
    SceneList meshes(scene, Kind::Mesh, kEdit);
    if (!meshes) return;
    mesh = KindCastAs<Mesh>(mCore->Create(Kind::Mesh, 0));
    if (!mesh) return;
    meshes->Append(mesh);
  }
  mesh->SetNode(node);
  FaceSegment* segment = GetOrCreateFaceSegment(GetOrCreateMeshFrame(mesh));
  VertexSegment* vertices = GetOrCreateVertexSegment(segment);
  if (!vertices) return;
  vertices->SetNode(mesh->GetNode());
  PositionArray* positions = GetOrCreatePositionArray(vertices);
  NormalArray* normals = GetOrCreateNormalArray(vertices);
  if (!positions || !normals || !Editable(positions) || !Editable(normals)) return;
  const int base = positions->GetCount();
  // A quad that would take the segment past 16-bit indices is not added.
  if (base + columns * rows > kMaxSegmentVertices) return;
  auto* faces = segment->GetFaceArray();
  if (!faces) {
    faces = KindCastAs<FaceArray>(mCore->Create(Kind::FaceArray, 0));
    if (!faces) return;
    segment->SetFaceArray(faces);
  }
  faces->SetArgument(0);
  if (faces->GetArgument() != 0 || !Editable(faces)) return;

  for (int s = 0; s < columns; ++s) {
    const float ts = static_cast<float>(s) / static_cast<float>(columns - 1);
    for (int r = 0; r < rows; ++r) {
      const float tr = static_cast<float>(r) / static_cast<float>(rows - 1);
      const float side[3] = {v.x + (w.x - v.x) * ts, v.y + (w.y - v.y) * ts, v.z + (w.z - v.z) * ts};
      positions->AppendValue(p0.x + d.x * ts + side[0] * tr, p0.y + d.y * ts + side[1] * tr,
                             p0.z + d.z * ts + side[2] * tr);
      normals->AppendValue(n.x, n.y, n.z);
    }
  }
  vertices->SetPositionArray(positions);
  vertices->SetNormalArray(normals);
  auto at = [&](int s, int r) { return static_cast<uint16_t>(base + rows * s + r); };
  for (int s = 0; s + 1 < columns; ++s)
    for (int r = 0; r + 1 < rows; ++r)
      for (uint16_t index : {at(s, r), at(s, r + 1), at(s + 1, r), at(s + 1, r), at(s, r + 1), at(s + 1, r + 1)})
        faces->AppendValue(index);
}

Node* SceneGraphUtilImp::CreatePolygonMesh(SceneGraph* scene, const char* name, Element* outline, bool flip,
                                           int option) {
  Node* node = CreateNode(scene, name, nullptr, 0, 0, 0, 0, 0, 0, 1);
  if (!node) return nullptr;
  SceneList meshes(scene, Kind::Mesh, kEdit);
  if (!meshes) return node;
  auto* mesh = KindCastAs<Mesh>(mCore->Create(Kind::Mesh, 0));
  if (!mesh) return node;
  mesh->SetNode(node);
  meshes->Append(mesh);
  FaceSegment* segment = GetOrCreateFaceSegment(GetOrCreateMeshFrame(mesh));
  VertexSegment* vertices = GetOrCreateVertexSegment(segment);
  if (!vertices) return node;
  vertices->SetNode(mesh->GetNode());
  auto* faces = KindCastAs<FaceArray>(mCore->Create(Kind::FaceArray, 0));
  segment->SetFaceArray(faces);
  Ref<BPolygonizer> polygonizer(KindCastAs<BPolygonizer>(mCore->Create(Kind::BPolygonizer, 0)));
  auto* positions = KindCastAs<PositionArray>(mCore->Create(Kind::PositionArray, 0));
  auto* outlines = KindCastAs<ElementContainer>(outline);
  if (polygonizer && positions && faces && outlines)
    polygonizer->TriangulateOutlines(outlines, positions, faces, flip, option);
  vertices->SetPositionArray(positions);
  if (positions && positions->GetCount() > 0) {
    if (auto* normals = KindCastAs<NormalArray>(mCore->Create(Kind::NormalArray, 0))) {
      const float z = flip ? -1.0f : 1.0f;
      for (int i = positions->GetCount(); i > 0; --i) normals->AppendValue(0, 0, z);
      vertices->SetNormalArray(normals);
    }
  }
  return node;
}

int SceneGraphUtilImp::GenerateUVs(Mesh* mesh, const float* box, int axisU, int axisV) {
  if (!mesh) return 1;
  if (!InterfaceOf<Animatable>(mesh) || !box) return 0;
  int iu = 0, iv = 0;
  float su = 1, sv = 1;
  if (!AxisOf(axisU, &iu, &su) || !AxisOf(axisV, &iv, &sv)) return 0;
  Frames frames(mesh, kEdit);
  auto* segment = [&]() {
    FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kEdit);
    return KindCastAs<FaceSegment>(segments.First());
  }();
  PositionArray* positions = nullptr;
  {
    VertexSegments vertices(segment, kEdit);
    auto* vs = KindCastAs<VertexSegment>(vertices.First());
    positions = vs ? vs->GetPositionArray() : nullptr;
  }
  if (!positions) return 0;
  const float minU = box[2 * iu], rangeU = box[2 * iu + 1] - box[2 * iu];
  const float minV = box[2 * iv], rangeV = box[2 * iv + 1] - box[2 * iv];
  auto* uvs = KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0));
  if (uvs) {
    int count = 0;
    const float* p = PositionsOf(positions, &count);
    // A box without extent along an axis gives that coordinate 0.
    auto coordinate = [](float value, float min, float range, float sign) {
      return range != 0 ? (value - min) / range * sign : 0.0f;
    };
    for (int i = 0; i < count; ++i)
      uvs->AppendValue(coordinate(p[3 * i + iu], minU, rangeU, su), coordinate(p[3 * i + iv], minV, rangeV, sv));
  }
  if (TextureFragment* fragment = GetOrCreateTextureFragment(segment)) fragment->SetUVArray(uvs);
  else if (uvs) ReleaseAndClear(uvs);
  return 0;
}

int SceneGraphUtilImp::SetUVScaleMatrix(Mesh* mesh, const float* box, int axisU, int axisV, float sizeU,
                                        float sizeV) {
  if (!mesh) return 1;
  if (!InterfaceOf<Animatable>(mesh) || !box) return 0;
  int iu = 0, iv = 0;
  float su = 1, sv = 1;
  if (!AxisOf(axisU, &iu, &su) || !AxisOf(axisV, &iv, &sv)) return 0;
  TextureFragment* fragment = GetOrCreateTextureFragment(FirstFaceSegment(mesh, kEdit));
  if (!fragment) return 0;
  auto* matrix = KindCastAs<Matrix>(mCore->Create(Kind::Matrix, 0));
  if (matrix) {
    Matrix4x4 m;
    MatrixIdentity(m);
    m[0] = (box[2 * iu + 1] - box[2 * iu]) / sizeU;
    m[5] = (box[2 * iv + 1] - box[2 * iv]) / sizeV;
    matrix->SetData(m.m);
  }
  fragment->SetUVMatrix(matrix);
  return 0;
}

// ---------------------------------------------------------------------------
// Picking and geometry queries

namespace {

/// The triangles of a face segment's first vertex segment, as a picker
/// reads them: list form, indices checked against the positions.
struct SegmentTriangles {
  const float* positions = nullptr;
  int positionCount = 0;
  const uint16_t* indices = nullptr;
  int triangleCount = 0;
  bool twoSided = false;

  bool Corners(int t, Vector3* out) const {
    for (int k = 0; k < 3; ++k) {
      const int index = indices[3 * t + k];
      if (index >= positionCount) return false;
      out[k] = VertexAt(positions, index);
    }
    return true;
  }
};

bool ReadTriangles(FaceSegment* segment, VertexSegment* vertices, SegmentTriangles* out) {
  FaceArray* faces = segment->GetFaceArray();
  if (!vertices || !faces || faces->GetArgument() != 0) return false;
  out->positions = PositionsOf(vertices->GetPositionArray(), &out->positionCount);
  out->indices = static_cast<const uint16_t*>(faces->GetData());
  out->triangleCount = out->indices ? faces->GetCount() / 3 : 0;
  Material* material = segment->GetMaterial();
  out->twoSided = material && material->GetMaterialTwoSided();
  return out->positions && out->triangleCount > 0;
}

/// True when the 2D point lies inside the triangle: on the inner side of
/// all three edges, seen from each edge's midpoint.
bool Inside2D(float px, float py, const Vector3* c) {
  for (int k = 0; k < 3; ++k) {
    const Vector3& a = c[k];
    const Vector3& b = c[(k + 1) % 3];
    float ex = a.x - b.x, ey = a.y - b.y;
    float ox = px - (a.x + b.x) * 0.5f, oy = py - (a.y + b.y) * 0.5f;
    const float el = std::sqrt(ex * ex + ey * ey), ol = std::sqrt(ox * ox + oy * oy);
    if (!IsNearZero(el)) ex /= el, ey /= el;
    if (!IsNearZero(ol)) ox /= ol, oy /= ol;
    if (!(ex * oy - ey * ox < 0)) return false;
  }
  return true;
}

}  // namespace

Element* SceneGraphUtilImp::PickAtScreenPoint(float x, float y, Iterator* meshes) {
  if (!(std::fabs(x) <= 1.0f) || !(std::fabs(y) <= 1.0f)) return nullptr;
  SceneGraph* scene = CurrentScene();
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  auto* frame = CurrentFrameOf<CameraFrame>(camera, false);
  Node* cameraNode = camera ? camera->GetNode() : nullptr;
  if (!frame || !cameraNode) return nullptr;
  float nearDistance = 0, far = 1;
  frame->GetClipPlanes(&nearDistance, &far);
  if (far < 0) {
    if (auto* renderer = KindCastAs<Renderer>(mCore->GetInstance(Kind::Renderer))) far = renderer->GetPickDistance();
    if (far < 0 || far > 1e8f) far = 1e8f;
  }
  auto* driver = KindCastAs<VideoDriver>(mCore->GetInstance(Kind::VideoDriver));
  VideoDevice* device = driver ? driver->GetDevice() : nullptr;
  if (!device || device->GetHeight() <= 0) return nullptr;
  const float aspect = static_cast<float>(device->GetWidth()) / static_cast<float>(device->GetHeight());

  const Matrix4x4 view = WorldOf(cameraNode);
  const float t = std::tan(frame->GetCameraFOV() / 2);
  Vector3 D;
  for (int i = 0; i < 3; ++i) {
    const float value = far * (-view[8 + i] + x * t * view[i] - y * (t / aspect) * view[4 + i]);
    (i == 0 ? D.x : i == 1 ? D.y : D.z) = value;
  }
  if (!(Vector3Length(D) > 0.01f)) return nullptr;
  Vector3Normalize(D);
  const Vector3 eye{view[12], view[13], view[14]}, origin{0, 0, 0};

  float best = kBoxEmpty;
  Element* result = nullptr;
  if (!meshes) return nullptr;
  for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
    auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(meshes->GetCurrent()));
    Animatable* a = InterfaceOf<Animatable>(mesh);
    if (!a || !a->GetEnabled() || !mesh->GetNode()) continue;
    auto* meshFrame = CurrentFrameOf<MeshFrame>(mesh, false);
    FaceSegments segments(meshFrame, kRead);
    if (!segments) continue;
    const bool flat = mesh->GetMeshIs2D();
    Matrix4x4 m = WorldOf(mesh->GetNode());
    if (!flat) {
      m[12] -= eye.x;
      m[13] -= eye.y;
      m[14] -= eye.z;
    }
    for (segments->First(); !segments->IsEnd(); segments->Next()) {
      auto* segment = KindCastAs<FaceSegment>(static_cast<Element*>(segments->GetCurrent()));
      if (!segment || segment->GetWorldSpace()) continue;
      FaceArray* faces = segment->GetFaceArray();
      // Line lists hold no triangles.
      if (!faces || faces->GetArgument() == 2) continue;
      if (faces->GetArgument() != 0) faces->SetArgument(0);
      VertexSegment* vertices;
      {
        VertexSegments list(segment, kRead);
        vertices = KindCastAs<VertexSegment>(list.First());
      }
      SegmentTriangles tris;
      if (!ReadTriangles(segment, vertices, &tris)) continue;
      for (int i = 0; i < tris.triangleCount; ++i) {
        Vector3 c[3];
        if (!tris.Corners(i, c)) continue;
        for (Vector3& p : c) TransformPointInPlace(p, m);
        if (flat) {
          if (!Inside2D(x, -y, c)) continue;
          const float depth = (c[0].z + c[1].z + c[2].z) / 3;
          if (depth < best) best = depth, result = mesh;
          continue;
        }
        float hit = 0, u = 0, v = 0;
        const int found = tris.twoSided ? RayTriangleIntersect(0, 0, 0, D.x, D.y, D.z, c[0], c[1], c[2], &hit, &u, &v)
                                        : RayTriangleIntersectFront(origin, D, c[0], c[1], c[2], &hit, &u, &v);
        if (found && hit > 0 && hit < best) best = hit, result = mesh;
      }
    }
  }
  return result;
}

Element* SceneGraphUtilImp::PickByRay(float ox, float oy, float oz, float dx, float dy, float dz,
                                      const char* nodeNamePattern, Iterator* meshes) {
  if (!meshes) return nullptr;
  Ref<StringUtil> strings;
  if (nodeNamePattern) strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  const Vector3 origin{0, 0, 0}, direction{dx, dy, dz};
  float best = kBoxEmpty;
  Element* result = nullptr;
  for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
    auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(meshes->GetCurrent()));
    Animatable* a = InterfaceOf<Animatable>(mesh);
    Node* node = mesh ? mesh->GetNode() : nullptr;
    if (!a || !a->GetEnabled() || !node) continue;
    if (nodeNamePattern && strings) {
      Name* name = InterfaceOf<Name>(node);
      if (name && strings->MatchWildcard(name->GetName(), nodeNamePattern) != 0) continue;
    }
    auto* meshFrame = CurrentFrameOf<MeshFrame>(mesh, false);
    FaceSegments segments(meshFrame, kRead);
    Matrix4x4 m = WorldOf(node);
    m[12] -= ox;
    m[13] -= oy;
    m[14] -= oz;
    Each(segments.get(), [&](Element* e) {
      auto* segment = KindCastAs<FaceSegment>(e);
      if (!segment) return;
      VertexSegment* vertices;
      {
        VertexSegments list(segment, kRead);
        if (list.Count() != 1) return;
        vertices = KindCastAs<VertexSegment>(list.First());
      }
      SegmentTriangles tris;
      if (!ReadTriangles(segment, vertices, &tris)) return;
      for (int i = 0; i < tris.triangleCount; ++i) {
        Vector3 c[3];
        if (!tris.Corners(i, c)) continue;
        for (Vector3& p : c) TransformPointInPlace(p, m);
        float hit = 0, u = 0, v = 0;
        const int found = tris.twoSided ? RayTriangleIntersect(0, 0, 0, dx, dy, dz, c[0], c[1], c[2], &hit, &u, &v)
                                        : RayTriangleIntersectFront(origin, direction, c[0], c[1], c[2], &hit, &u, &v);
        if (!found) continue;
        const float score = std::max({hit, u, v});
        if (score < best) best = score, result = mesh;
      }
    });
  }
  return result;
}

int SceneGraphUtilImp::GetMeshBoundingBox(Mesh* mesh, float* box) {
  if (!mesh || !box) return 0;
  float local[6];
  EmptyBox(local);
  EachMeshPosition(mesh, [&](const Vector3& p) { GrowBox(local, p); });
  MergeBox(box, local);
  return 0;
}

void SceneGraphUtilImp::GetNodeBoundingBox(Node* node, float* box, bool visibleOnly) {
  if (!node || !box) return;
  EachNodeOfTree(node, [&](Node* next) {
    Animatable* a = InterfaceOf<Animatable>(next);
    if (visibleOnly && !(a && a->GetVisible() && a->GetEnabled())) return;
    NodeElements elements(next, kRead);
    Each(elements.get(), [&](Element* e) {
      if (auto* mesh = KindCastAs<Mesh>(e)) GetMeshBoundingBox(mesh, box);
    });
  });
}

void SceneGraphUtilImp::GetWorldBoundingBox(Node* node, float* box, const float* matrix) {
  if (!node || !box) return;
  Matrix4x4 extra;
  if (matrix)
    std::memcpy(extra.m, matrix, sizeof(extra.m));
  else
    MatrixIdentity(extra);
  EachNodeOfTree(node, [&](Node* next) {
    Animatable* a = InterfaceOf<Animatable>(next);
    if (!(a && a->GetVisible() && a->GetEnabled())) return;
    NodeElements elements(next, kRead);
    Each(elements.get(), [&](Element* e) {
      if (auto* mesh = KindCastAs<Mesh>(e))
        EachMeshPosition(mesh, [&](const Vector3& p) {
          Vector3 q;
          TransformPoint(q, p, extra);
          GrowBox(box, q);
        });
    });
  });
}

int SceneGraphUtilImp::GetFrameBoundingBox(Mesh* mesh, float* box) {
  Ref<GeometryUtil> geometry(KindCastAs<GeometryUtil>(mCore->Create(Kind::GeometryUtil, 0)));
  if (!geometry) return 1;
  FaceSegment* segment = mesh ? FirstFaceSegment(mesh, kRead) : nullptr;
  if (segment && box) {
    float measured[6];
    EmptyBox(measured);
    geometry->GetBoundingBox(measured, segment, mesh->GetNode());
    MergeBox(box, measured);
  }
  return 0;
}

bool SceneGraphUtilImp::GetMeshSize(Mesh* mesh, int* positions, int* indices) {
  if (!mesh) return false;
  Frames frames(mesh, kEdit);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kEdit);
  auto* segment = KindCastAs<FaceSegment>(segments.First());
  VertexSegments vertices(segment, kEdit);
  bool answer = false;
  Each(vertices.get(), [&](Element* e) {
    auto* vs = KindCastAs<VertexSegment>(e);
    PositionArray* p = vs ? vs->GetPositionArray() : nullptr;
    if (p && InterfaceOf<Array>(p)) {
      if (positions) *positions = p->GetCount();
      answer = true;
    }
    FaceArray* faces = segment->GetFaceArray();
    if (faces && InterfaceOf<Array>(faces)) {
      if (indices) *indices = faces->GetCount();
    } else if (!faces) {
      answer = false;
    }
  });
  return answer;
}

Material* SceneGraphUtilImp::GetFaceSegmentMaterial(int index, Mesh* mesh) {
  if (!mesh) return nullptr;
  Frames frames(mesh, kRead);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kRead);
  auto* segment = KindCastAs<FaceSegment>(segments.At(index));
  return segment ? segment->GetMaterial() : nullptr;
}

// ---------------------------------------------------------------------------
// Text textures and billboards

namespace {

/// The bitmap side for a measured text length: the smallest power of two
/// not below it, at least 1.
int TextSide(int measured) { return std::max(1, 2 * PowerOfTwoBelow(measured)); }

}  // namespace

Bitmap* SceneGraphUtilImp::RenderText(TextBitmap* text, int* w, int* h, int* sideW, int* sideH) {
  if (!text || !text->Measure(w, h)) return nullptr;
  *sideW = TextSide(*w);
  *sideH = TextSide(*h);
  auto* bitmap = KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0));
  if (!bitmap) return nullptr;
  bitmap->SetBitmapWidth(*sideW);
  bitmap->SetBitmapHeight(*sideH);
  bitmap->SetPixelFormat(2);
  bitmap->SetBitmapExternal(false);
  bitmap->SetBitmapCompression(0.05f);
  text->SetBitmap(bitmap);
  text->Render();
  text->SetBitmap(nullptr);
  return bitmap;
}

Texture* SceneGraphUtilImp::CreateTextTexture(TextureFragment* fragment, int* width, int* height, const char* text,
                                              int fontHeight, int antialias) {
  if (!fragment) return nullptr;
  auto* texture = KindCastAs<Texture>(mCore->Create(Kind::Texture, 0));
  if (!texture) {
    fragment->SetTexture(nullptr);
    return nullptr;
  }
  Frames frames(texture, kEdit);
  Ref<Bitmap> bitmap;
  {
    Ref<TextBitmap> writer(KindCastAs<TextBitmap>(mCore->Create(Kind::TextBitmap, 0)));
    if (writer && frames) {
      writer->SetText(text);
      writer->SetFontName("Verdana");
      writer->SetFontHeight(fontHeight);
      writer->SetAntialias(antialias);
      writer->SetBackgroundColor(0x00000000);
      writer->SetTextColor(0xFF000000);
      writer->SetHorizontalAlignment(1);
      writer->SetVerticalAlignment(1);
      int w = width ? *width : 0, h = height ? *height : 0, sideW = 0, sideH = 0;
      bitmap = Ref<Bitmap>(RenderText(writer.get(), &w, &h, &sideW, &sideH));
      if (width) *width = bitmap ? sideW : w;
      if (height) *height = bitmap ? sideH : h;
    }
  }
  bool alpha = true;
  if (bitmap) {
    alpha = bitmap->GetAlphaMask() != 0;
    bitmap->SetBitmapMipMap(true);
    frames->Append(bitmap.get());
  }
  texture->SetTextureFlag(true);
  if (alpha) texture->SetHasAlpha(true);
  frames.Reset();
  fragment->SetTexture(texture);
  return texture;
}

void SceneGraphUtilImp::SetMeshText(Mesh* mesh, int* width, int* height, const char* text, int fontHeight,
                                    int antialias) {
  FaceSegment* segment = mesh ? FirstFaceSegment(mesh, kRead) : nullptr;
  Fragments fragments(segment, kRead);
  auto* fragment = KindCastAs<TextureFragment>(fragments.First());
  if (!fragment) return;
  CreateTextTexture(fragment, width, height, text, fontHeight, antialias);
  if (Matrix* matrix = fragment->GetUVMatrix()) {
    static constexpr float kSwap[16] = {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix->SetData(kSwap);
    fragment->SetUVMatrix(matrix);
  }
}

Node* SceneGraphUtilImp::CreateTextBillboard(SceneGraph* scene, const char* name, const char* text, Node* parent,
                                             int fontHeight, int antialias, unsigned backgroundColour,
                                             unsigned textColour, float scale) {
  int w = 0, h = 0, sideW = 1, sideH = 1;
  Ref<Bitmap> bitmap;
  {
    Ref<TextBitmap> writer(KindCastAs<TextBitmap>(mCore->Create(Kind::TextBitmap, 0)));
    if (writer) {
      writer->SetText(text);
      writer->SetFontName("Verdana");
      writer->SetFontHeight(fontHeight);
      writer->SetAntialias(antialias);
      writer->SetBackgroundColor(backgroundColour);
      writer->SetTextColor(textColour);
      writer->SetHorizontalAlignment(1);
      writer->SetVerticalAlignment(0);
      bitmap = Ref<Bitmap>(RenderText(writer.get(), &w, &h, &sideW, &sideH));
    }
  }
  // Held here until a texture layer takes it; an unused one is released.
  Ref<Texture> texture(KindCastAs<Texture>(mCore->Create(Kind::Texture, 0)));
  if (texture) {
    bool alpha = true;
    if (bitmap) {
      Frames frames(texture.get(), kEdit);
      if (frames) {
        alpha = bitmap->GetAlphaMask() != 0;
        bitmap->SetBitmapMipMap(true);
        frames->Append(bitmap.get());
      }
    }
    texture->SetTextureFlag(true);
    if (alpha) texture->SetHasAlpha(true);
  }
  Node* node = CreateNode(scene, name, parent, 0, 0, 0, 0, 0, 0, 1);
  if (!node) return nullptr;
  const float W = static_cast<float>(w) * scale, H = static_cast<float>(h) * scale;
  AppendGridQuad(scene, node, W / 2, H / 2, 0, W / 2, -H / 2, 0, -W, 0, 0, -W, 0, 0, 80000);
  Mesh* mesh = FindMesh(node);
  if (!mesh) return node;
  mesh->SetMeshLookAtU(1);
  mesh->SetMeshLookAtV(1);
  mesh->SetValue(2, 4);
  FaceSegment* segment = FirstFaceSegment(mesh, kEdit);
  if (!segment) return node;
  auto* uvs = KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0));
  if (uvs) {
    const float c = static_cast<float>(w) / static_cast<float>(sideW) * 0.5f;
    const float top = 1.0f / static_cast<float>(sideH), bottom = static_cast<float>(h) / static_cast<float>(sideH);
    uvs->AppendValue(0.5f + c, top);
    uvs->AppendValue(0.5f - c, top);
    uvs->AppendValue(0.5f + c, bottom);
    uvs->AppendValue(0.5f - c, bottom);
  }
  if (auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0))) {
    material->SetMaterialAmbientColor(0xFFFFFFFF);
    material->SetMaterialDiffuseColor(0xFFFFFFFF);
    material->SetMaterialEmissiveColor(0xFFFFFFFF);
    material->SetMaterialSpecularColor(0x00000000);
    material->SetSpecularEnabled(false);
    segment->SetMaterial(material);
  }
  auto* fragment = KindCastAs<TextureFragment>(mCore->Create(Kind::TextureFragment, 0));
  if (fragment) {
    fragment->SetUVArray(uvs);
    fragment->SetTexture(texture.get());
    Fragments fragments(segment, kEdit);
    if (fragments) fragments->Append(fragment);
    if (!fragments) ReleaseAndClear(fragment);
  } else if (uvs) {
    ReleaseAndClear(uvs);
  }
  return node;
}

Node* SceneGraphUtilImp::CreateNumberBillboard(SceneGraph* scene, int number, float x, float y, float z, float scale,
                                               unsigned colour) {
  if (!scene || !scene->GetSceneRoot()) return nullptr;
  Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  if (!strings) return nullptr;
  // Five characters of the number (a minus sign counts as one).
  char text[6];
  strings->FormatInt(number, text, 5);
  Node* node = CreateTextBillboard(scene, "Billboard_Text", text, scene->GetSceneRoot(), 20, 0, 0x00000000, colour,
                                   scale);
  if (!node) return nullptr;
  node->SetLocalPosition(-1, x, y, z);
  return node;
}

// ---------------------------------------------------------------------------
// Mesh and scene processing

int SceneGraphUtilImp::MakeDoubleSided(Mesh* mesh) {
  int flag = 0;
  Frames frames(mesh, kEdit);
  Each(frames.get(), [&](Element* fe) {
    FaceSegments segments(KindCastAs<MeshFrame>(fe), kEdit);
    Each(segments.get(), [&](Element* se) {
      auto* segment = KindCastAs<FaceSegment>(se);
      FaceArray* faces = segment ? segment->GetFaceArray() : nullptr;
      VertexSegment* vs = nullptr;
      {
        VertexSegments vertices(segment, kRead);
        if (vertices.Count() != 1 || !faces) return;
        vs = KindCastAs<VertexSegment>(vertices.First());
      }
      faces->SetArgument(0);
      if (flag != 0 || !vs || faces->GetArgument() != 0) return;
      const int o = segment->GetVertexCount();
      // Every per-vertex array must hold o elements and the doubled segment
      // must still fit 16-bit indices; otherwise the segment stays as it is.
      std::vector<Element*> arrays = {vs->GetPositionArray(), vs->GetNormalArray(), segment->GetColorArray()};
      {
        Fragments fragments(segment, kRead);
        Each(fragments.get(), [&](Element* e) {
          auto* fragment = KindCastAs<TextureFragment>(e);
          if (UVArray* uvs = fragment ? fragment->GetUVArray() : nullptr) arrays.push_back(uvs);
        });
      }
      bool sound = o <= kMaxSegmentVertices / 2 && arrays.size() <= 8 && Editable(faces);
      for (Element* e : arrays) {
        Array* a = InterfaceOf<Array>(e);
        if (a && a->GetCount() > 0 && (a->GetCount() != o || !Editable(e))) sound = false;
      }
      if (!sound) {
        flag = 1;
        return;
      }
      std::vector<uint16_t> indices;
      if (const auto* data = static_cast<const uint16_t*>(faces->GetData()))
        indices.assign(data, data + faces->GetCount() / 3 * 3);
      for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const int i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        // A triangle that names a vertex past the segment has no copy.
        if (i0 >= o || i1 >= o || i2 >= o) continue;
        for (int index : {i0 + o, i2 + o, i1 + o}) faces->AppendValue(static_cast<uint16_t>(index));
      }
      InterfaceOf<Array>(faces)->SetData(nullptr);
      for (size_t k = 0; k < arrays.size(); ++k) {
        Array* a = InterfaceOf<Array>(arrays[k]);
        if (!a || a->GetCount() == 0) continue;
        const int valueSize = k < 2 ? 12 : k == 2 ? 4 : 8;
        std::vector<unsigned char> copy(static_cast<size_t>(o) * valueSize);
        const void* data = a->GetData();
        if (!data) continue;
        std::memcpy(copy.data(), data, copy.size());
        for (int i = 0; i < o; ++i) {
          unsigned char* value = copy.data() + static_cast<size_t>(i) * valueSize;
          if (k == 1) {
            float n[3];
            std::memcpy(n, value, sizeof(n));
            for (float& c : n) c = -c;
            std::memcpy(value, n, sizeof(n));
          }
          a->Append(value);
        }
        a->SetData(nullptr);
      }
      // The vertex count the segment caches is recounted from the arrays.
      VertexSegments refresh(segment, kEdit);
    });
  });
  return flag;
}

void SceneGraphUtilImp::BakeVertexColors(Mesh* mesh) {
  SceneGraph* scene = CurrentScene();
  if (!scene || !mesh) return;
  int mode = 0;
  if (!mesh->GetValue(2, &mode)) mode = 0;
  if (mode <= 1) return;

  struct LightSource {
    Vector3 position;
    float a0, a1, a2;
    Color4 colour;
  };
  Frames frames(mesh, kRead);
  Each(frames.get(), [&](Element* fe) {
    FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
    Each(segments.get(), [&](Element* se) {
      auto* segment = KindCastAs<FaceSegment>(se);
      Material* material = segment ? segment->GetMaterial() : nullptr;
      if (!material) return;
      Color4 base = UnpackColor(material->GetMaterialDiffuseColor());
      bool textured = false;
      {
        Fragments fragments(segment, kRead);
        textured = fragments.Count() > 0;
      }
      if (textured) base.r = base.g = base.b = 1.0f;
      const float transparency = material->GetMaterialTransparency();
      if (mode == 4 && std::fabs(transparency - 1.0f) < 0.01f && textured) return;
      if (segment->GetColorArray()) return;
      Ref<ColorArray> colours(KindCastAs<ColorArray>(mCore->Create(Kind::ColorArray, 0)));
      if (!colours) return;
      Viewport* viewport = scene->GetCurrentViewport();
      auto* viewFrame = CurrentFrameOf<ViewportFrame>(viewport, true);
      std::vector<LightSource> lights;
      {
        SceneList list(scene, Kind::Light, kRead);
        if (!viewFrame || !list) return;
        Each(list.get(), [&](Element* e) {
          auto* light = KindCastAs<Light>(e);
          auto* lf = CurrentFrameOf<LightFrame>(light, true);
          // A light without a frame or a node adds nothing.
          if (!lf || !light->GetNode()) return;
          LightSource s;
          const Matrix4x4 world = WorldOf(light->GetNode());
          s.position = {world[12], world[13], world[14]};
          lf->GetLightAttenuation(&s.a0, &s.a1, &s.a2);
          s.colour = lf->GetLightDiffuseColor();
          lights.push_back(s);
        });
      }
      const Color4 ambient = UnpackColor(material->GetMaterialAmbientColor());
      Color4 emissive = UnpackColor(material->GetMaterialEmissiveColor());
      PackedColor minLightPacked = 0;
      const Color4 minLight = UnpackColor(*viewFrame->GetViewportMinLight(&minLightPacked));
      emissive.r = std::max(emissive.r, minLight.r);
      emissive.g = std::max(emissive.g, minLight.g);
      emissive.b = std::max(emissive.b, minLight.b);
      const PackedColor flat = PackColor(base.r, base.g, base.b, transparency);

      VertexSegment* vs;
      {
        VertexSegments vertices(segment, kRead);
        vs = KindCastAs<VertexSegment>(vertices.First());
      }
      if (vs) {
        PositionArray* positionArray = vs->GetPositionArray();
        int count = 0, normalCount = 0;
        const float* p = PositionsOf(positionArray, &count);
        const float* n = mode == 2 ? NormalsOf(vs->GetNormalArray(), &normalCount) : nullptr;
        if (n && p) {
          const Matrix4x4 w = WorldOf(vs->GetNode());
          for (int i = 0; i < count; ++i) {
            // Vertices without a normal of their own take the flat colour.
            if (i >= normalCount) {
              colours->AppendValue(flat);
              continue;
            }
            Color4 c{0, 0, 0, 0};
            Vector3 q, normal;
            TransformPoint(q, VertexAt(p, i), w);
            TransformVector(normal, VertexAt(n, i), w);
            for (const LightSource& light : lights) {
              Vector3 d;
              Vector3Subtract(d, light.position, q);
              float dist = Vector3Length(d);
              if (IsNearZero(dist)) dist = 1e-5f;
              Vector3DivideInPlace(d, dist);
              const float s = std::max(0.0f, Vector3Dot(d, normal));
              float att = light.a0 + light.a1 * dist + light.a2 * dist * dist;
              if (IsNearZero(att)) att = 1e-5f;
              Color4 lit;
              Color4Modulate(lit, base, light.colour);
              Color4Scale(lit, lit, s / att);
              Color4AddInPlace(c, lit);
            }
            c.r = std::min(1.0f, c.r + emissive.r + ambient.r * 0.125f);
            c.g = std::min(1.0f, c.g + emissive.g + ambient.g * 0.125f);
            c.b = std::min(1.0f, c.b + emissive.b + ambient.b * 0.125f);
            colours->AppendValue(PackColor(c.r, c.g, c.b, transparency));
          }
        } else {
          const int all = positionArray ? positionArray->GetCount() : 0;
          for (int i = 0; i < all; ++i) colours->AppendValue(flat);
        }
      }
      segment->SetColorArray(colours.get());
    });
  });
}

void SceneGraphUtilImp::CollectSceneBitmaps(SceneGraph* scene) {
  if (!scene) return;
  scene->GetList(Kind::Bitmap, IteratorType::Empty);
  SceneList bitmaps(scene, Kind::Bitmap, kEdit);
  if (!bitmaps) return;
  std::unordered_set<Element*> listed;
  auto add = [&](Element* bitmap) {
    if (bitmap && listed.insert(bitmap).second) bitmaps->Append(bitmap);
  };
  {
    SceneList meshes(scene, Kind::Mesh, kRead);
    Each(meshes.get(), [&](Element* me) {
      Frames frames(me, kRead);
      Each(frames.get(), [&](Element* fe) {
        FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
        Each(segments.get(), [&](Element* se) {
          auto* segment = KindCastAs<FaceSegment>(se);
          {
            VertexSegments vertices(segment, kRead);
            if (vertices.Count() < 1) return;
          }
          Fragments fragments(segment, kRead);
          Each(fragments.get(), [&](Element* e) {
            auto* fragment = KindCastAs<TextureFragment>(e);
            Frames images(fragment ? fragment->GetTexture() : nullptr, kRead);
            Each(images.get(), add);
          });
        });
      });
    });
  }
  SceneList viewports(scene, Kind::Viewport, kRead);
  Each(viewports.get(), [&](Element* ve) {
    Frames frames(ve, kRead);
    Each(frames.get(), [&](Element* fe) {
      auto* frame = KindCastAs<ViewportFrame>(fe);
      Frames images(frame ? frame->GetBackground() : nullptr, kRead);
      Each(images.get(), [&](Element* e) { add(KindCast(e, Kind::Bitmap)); });
    });
  });
}

void SceneGraphUtilImp::UpdateSceneBitmaps(SceneGraph* scene, int mode) {
  if (!scene) return;
  CollectSceneBitmaps(scene);
  SceneList bitmaps(scene, Kind::Bitmap, kRead);
  Each(bitmaps.get(), [&](Element* e) {
    auto* bitmap = KindCastAs<Bitmap>(e);
    if (!bitmap) return;
    if (mode == 0)
      bitmap->UnloadBitmap();
    else if (!bitmap->GetBitmapExternal())
      bitmap->GetDeviceTexture();
  });
}

void SceneGraphUtilImp::UpdateMipMapFlags(SceneGraph* scene) {
  SceneList meshes(scene, Kind::Mesh, kRead);
  Each(meshes.get(), [&](Element* me) {
    Frames frames(me, kRead);
    Each(frames.get(), [&](Element* fe) {
      FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
      Each(segments.get(), [&](Element* se) {
        auto* segment = KindCastAs<FaceSegment>(se);
        {
          VertexSegments vertices(segment, kRead);
          if (vertices.Count() < 1) return;
        }
        Fragments fragments(segment, kRead);
        Each(fragments.get(), [&](Element* e) {
          auto* fragment = KindCastAs<TextureFragment>(e);
          Texture* texture = fragment ? fragment->GetTexture() : nullptr;
          Frames images(texture, kRead);
          Each(images.get(), [&](Element* be) {
            auto* bitmap = KindCastAs<Bitmap>(be);
            if (!bitmap) return;
            bitmap->SetBitmapMipMap(true);
            if (bitmap->GetBitmapLightMap() || texture->GetGenerateUV()) bitmap->SetBitmapMipMap(false);
          });
        });
      });
    });
  });
}

void SceneGraphUtilImp::ResetSceneColors() {
  SceneGraph* scene = CurrentScene();
  if (!scene) return;
  {
    Frames frames(scene->GetCurrentViewport(), kRead);
    Each(frames.get(), [&](Element* e) {
      auto* frame = KindCastAs<ViewportFrame>(e);
      if (!frame) return;
      frame->SetViewportAmbientColor(0x00000000);
      frame->SetViewportMinLight(0x00000000);
      frame->SetViewportBackgroundColor(0x00FFFFFF);
      frame->SetViewportMaxLight(0x00000000);
    });
  }
  {
    SceneList meshes(scene, Kind::Mesh, kRead);
    Each(meshes.get(), [&](Element* me) {
      auto* mesh = KindCastAs<Mesh>(me);
      Frames frames(me, kRead);
      Each(frames.get(), [&](Element* fe) {
        FaceSegments segments(KindCastAs<MeshFrame>(fe), kRead);
        Each(segments.get(), [&](Element* se) {
          auto* segment = KindCastAs<FaceSegment>(se);
          if (!segment) return;
          if (ColorArray* colours = GetOrCreateColorArray(segment)) {
            InterfaceOf<Array>(colours)->Clear();
            if (Editable(colours))
              for (int i = segment->GetVertexCount(); i > 0; --i) colours->AppendValue(0xFF000000);
            segment->SetColorArray(colours);
          }
          Material* old = segment->GetMaterial();
          if (auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0))) {
            material->SetMaterialAmbientColor(0x00000000);
            material->SetMaterialDiffuseColor(0x00000000);
            material->SetMaterialEmissiveColor(0x00000000);
            material->SetMaterialSpecularColor(0x00000000);
            material->SetMaterialWireframe(false);
            material->SetMaterialTwoSided(old ? old->GetMaterialTwoSided() : true);
            material->SetMaterialTransparency(1.0f);
            segment->SetMaterial(material);
          }
        });
      });
      if (mesh) mesh->SetValue(2, 3);
    });
  }
  CollectSceneBitmaps(scene);
  SceneList bitmaps(scene, Kind::Bitmap, kRead);
  Each(bitmaps.get(), [&](Element* e) {
    if (auto* bitmap = KindCastAs<Bitmap>(e)) ClearBitmap(bitmap);
  });
}

int SceneGraphUtilImp::ClearBitmap(Bitmap* bitmap) {
  if (!bitmap) return 1;
  const int width = bitmap->GetBitmapWidth(), height = bitmap->GetBitmapHeight();
  bitmap->SetPixelFormat(6);
  const int bitsPerPixel = bitmap->GetBitsPerPixel();
  if (int answer = bitmap->Lock(nullptr, BitmapLock::kWrite)) return answer;
  if (unsigned char* pixels = bitmap->GetPixels()) {
    const int pitch = bitmap->GetPitch();
    const size_t rowBytes = static_cast<size_t>(width) * ((bitsPerPixel + 7) / 8);
    for (int row = 0; row < height; ++row) std::memset(pixels + static_cast<ptrdiff_t>(row) * pitch, 0, rowBytes);
  }
  return bitmap->Unlock(nullptr);
}

}  // namespace MRV2
