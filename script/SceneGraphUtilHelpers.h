// Shared by the parts of SceneGraphUtilImp (construction, primitives,
// picking and queries, text, mesh and scene processing): constants,
// iterator holders and small geometry helpers.
#pragma once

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
#include "core/HeldKindList.h"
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
#include "scene/NodeWorld.h"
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
#include "script/ScriptCreation.h"

namespace MRV2 {
namespace SceneGraphUtilParts {


constexpr float kBoxEmpty = 3.4028235e38f;
constexpr int kRead = IteratorType::Read;
constexpr int kEdit = IteratorType::Edit;
/// Vertex indices are 16 bits: no segment may hold more vertices.
constexpr int kMaxSegmentVertices = 65536;
constexpr double kPi = 3.1415927410125732;  // the single-precision pi

inline Element* Current(Iterator* it) { return it && !it->IsEnd() ? static_cast<Element*>(it->GetCurrent()) : nullptr; }

inline Element* FirstOf(Iterator* it) {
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
  // A list that cannot take it lets it go.
  Ref<T> made(KindCastAs<T>(core->Create(T::kKind, 0)));
  if (!made || edit->Append(made.get()) != 0) return nullptr;
  return made.get();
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
using SceneList = HeldKindList<SceneGraph, &SceneGraph::GetList, &SceneGraph::ReleaseList>;

/// Calls f with every element of the iterator, in order. Inside a script
/// run the walk is charged to the run's steps, so commands that walk the
/// whole scene (collecting its bitmaps, picking, measuring) cannot repeat
/// that walk without end.
template <class F>
void Each(Iterator* it, F&& f) {
  if (!it) return;
  ChargeRunSteps(it->GetCount());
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

/// The positions of an array as floats (x, y, z each) and their number;
/// null unless the array holds plain float elements.
inline const float* PositionsOf(PositionArray* array, int* count) {
  *count = 0;
  if (!array || array->GetArgument() != 0 || array->GetCount() <= 0) return nullptr;
  const auto* data = static_cast<const float*>(array->GetData());
  if (data) *count = array->GetCount();
  return data;
}

/// The normals as floats and their number; packed normals count as none.
inline const float* NormalsOf(NormalArray* array, int* count) {
  *count = 0;
  if (!array || array->GetArgument() != 0 || array->GetCount() <= 0) return nullptr;
  const auto* data = static_cast<const float*>(array->GetData());
  if (data) *count = array->GetCount();
  return data;
}

/// Puts an array into the edit form so that values can be appended.
inline bool Editable(Element* element) {
  Array* a = InterfaceOf<Array>(element);
  if (!a) return false;
  return a->IsEditing() || a->SetEditing(1) == 0;
}

inline void EmptyBox(float* box) {
  for (int i = 0; i < 3; ++i) {
    box[2 * i] = kBoxEmpty;
    box[2 * i + 1] = -kBoxEmpty;
  }
}

inline void GrowBox(float* box, const Vector3& p) {
  const float v[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    box[2 * i] = std::min(box[2 * i], v[i]);
    box[2 * i + 1] = std::max(box[2 * i + 1], v[i]);
  }
}

inline void MergeBox(float* box, const float* other) {
  for (int i = 0; i < 3; ++i) {
    box[2 * i] = std::min(box[2 * i], other[2 * i]);
    box[2 * i + 1] = std::max(box[2 * i + 1], other[2 * i + 1]);
  }
}

inline Vector3 VertexAt(const float* positions, int index) {
  return {positions[3 * index], positions[3 * index + 1], positions[3 * index + 2]};
}

/// A colour channel from a float product: truncated, low 8 bits kept.
inline uint32_t WrappedByte(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFFu;
}

/// The transform that takes a vertex segment's positions into the space a
/// mesh's boxes are measured in: the mesh node's world matrix, or, for a
/// face segment of several vertex segments, inverse(mesh world) x the world
/// matrix of the node of its first vertex segment.
inline Matrix4x4 SegmentTransform(Node* meshNode, FaceSegment* segment, VertexSegments& vertexSegments) {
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
inline bool AxisOf(int axis, int* index, float* sign) {
  if (axis == 0) return false;
  const int magnitude = axis < 0 ? -axis : axis;
  *index = (magnitude - 1) % 3;
  *sign = axis < 0 ? -1.0f : 1.0f;
  return true;
}

/// The first face segment of a mesh's first frame, with the lists taken in
/// the given mode.
inline FaceSegment* FirstFaceSegment(Mesh* mesh, int mode) {
  Frames frames(mesh, mode);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), mode);
  return KindCastAs<FaceSegment>(segments.First());
}

}  // namespace SceneGraphUtilParts
}  // namespace MRV2
