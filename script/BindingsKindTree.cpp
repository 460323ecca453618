// Registration orders 0-24: the kind tree through which methods reach the
// parts of selected elements, and the casts from attached elements to their
// nodes.
#include "core/ElementContainer.h"
#include "interfaces/BPlanTool.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/DiscreteLOD.h"
#include "scene/FaceSegment.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/SceneBindingRows.h"
#include "script/ScriptEngine.h"

namespace MRV2 {

namespace {

/// Visits the entries of it of kind child, stopping at the first nonzero
/// answer; the iterator is given back by release.
template <class Owner>
int VisitEntries(Owner* owner, Iterator* it, int (Owner::*release)(Iterator**), int child, CallHandler* visitor) {
  // Without a list there is nothing to visit and nothing to give back.
  if (!it) return 0;
  int result = 0;
  for (it->First(); !it->IsEnd() && result == 0; it->Next()) {
    auto* element = static_cast<Element*>(it->GetCurrent());
    // The kind must match exactly. Null entries and other kinds are skipped and leave result at 0,
    // so the walk goes on.
    if (element && element->GetKind() == child) result = visitor->Visit(element);
  }
  (owner->*release)(&it);
  // A stop by the visitor ends the loop through its condition, not through a return, so the
  // release above runs in that case too.
  return result;
}

/// A node's attached elements of kind Child.
template <int Child>
int NodeAttached(Element* parent, CallHandler* visitor) {
  auto* node = KindCastAs<Node>(parent);
  if (!node) return 0;
  // The six attachment links read the same element list and differ only in the kind they let
  // through. For a node with one camera and two meshes, the camera link makes one visit and the
  // mesh link two.
  return VisitEntries(node, node->GetElements(IteratorType::Read), &Node::ReleaseElements, Child, visitor);
}

/// The frames of kind Child of an element of kind Parent.
template <int Parent, int Child>
int FramesOf(Element* parent, CallHandler* visitor) {
  // Animatable is an interface shared by several kinds, so asking for it alone would also accept
  // an element of the wrong kind. The exact kind test ties the link to its parent.
  if (!parent || parent->GetKind() != Parent) return 0;
  Animatable* animatable = InterfaceOf<Animatable>(parent);
  if (!animatable) return 0;
  return VisitEntries(animatable, animatable->GetFrames(IteratorType::Read), &Animatable::ReleaseFrames, Child,
                      visitor);
}

// A frame has at most one background, so there is no list to walk or release. Another kind or a
// missing texture gives 0, the same answer as a visit that does not stop the walk.
int ViewportFrameBackground(Element* parent, CallHandler* visitor) {
  auto* frame = KindCastAs<ViewportFrame>(parent);
  Texture* texture = frame ? frame->GetBackground() : nullptr;
  return texture ? visitor->Visit(texture) : 0;
}

int MeshFrameSegments(Element* parent, CallHandler* visitor) {
  auto* frame = KindCastAs<MeshFrame>(parent);
  if (!frame) return 0;
  return VisitEntries(frame, frame->GetFaceSegments(IteratorType::Read), &MeshFrame::ReleaseFaceSegments,
                      Kind::FaceSegment, visitor);
}

int SegmentMaterial(Element* parent, CallHandler* visitor) {
  auto* segment = KindCastAs<FaceSegment>(parent);
  // The material is visited as it is, without the kind test that VisitEntries applies to list
  // entries.
  Element* material = segment ? segment->GetMaterial() : nullptr;
  return material ? visitor->Visit(material) : 0;
}

int SegmentVertexSegments(Element* parent, CallHandler* visitor) {
  auto* segment = KindCastAs<FaceSegment>(parent);
  if (!segment) return 0;
  return VisitEntries(segment, segment->GetVertexSegments(IteratorType::Read), &FaceSegment::ReleaseVertexSegments,
                      Kind::VertexSegment, visitor);
}

int SegmentTextureFragments(Element* parent, CallHandler* visitor) {
  auto* segment = KindCastAs<FaceSegment>(parent);
  if (!segment) return 0;
  return VisitEntries(segment, segment->GetTextureFragments(IteratorType::Read),
                      &FaceSegment::ReleaseTextureFragments, Kind::TextureFragment, visitor);
}

int FragmentTexture(Element* parent, CallHandler* visitor) {
  auto* fragment = KindCastAs<TextureFragment>(parent);
  // A fragment without a texture visits null, which does nothing.
  return fragment ? visitor->Visit(fragment->GetTexture()) : 0;
}

int LODRanges(Element* parent, CallHandler* visitor) {
  auto* lod = KindCastAs<DiscreteLOD>(parent);
  if (!lod) return 0;
  return VisitEntries(lod, lod->GetRanges(IteratorType::Read), &DiscreteLOD::ReleaseRanges, Kind::LODRangeInfo,
                      visitor);
}

/// The node of an element of T's kind; null for null and other kinds.
template <class T>
Element* NodeCast(Element* element) {
  // The cast result decides between a typed call and null, so T has to be the class for the kind
  // the cast is registered under.
  T* typed = KindCastAs<T>(element);
  return typed ? typed->GetNode() : nullptr;
}

}  // namespace

// Links the kinds from parent to child. From a node to a bitmap the path has six links: Node,
// Mesh, MeshFrame, FaceSegment, TextureFragment, Texture, Bitmap.
void RegisterKindTree(ScriptEngine* engine) {
  // The enumerator must accept elements of kind parent and visit those of kind child; a mismatch
  // would compile but visit nothing or the wrong elements.
  struct Link {
    ScriptChildEnumerator enumerator;
    int parent, child;
  };
  // The order of the rows matters because Texture appears twice as a child. The fragment link has
  // to stay after the viewport background link, or textures would hang under viewport frames
  // instead.
  static constexpr Link kLinks[] = {
      {&NodeAttached<Kind::Camera>, Kind::Node, Kind::Camera},
      {&NodeAttached<Kind::Light>, Kind::Node, Kind::Light},
      {&NodeAttached<Kind::Mesh>, Kind::Node, Kind::Mesh},
      {&NodeAttached<Kind::Viewport>, Kind::Node, Kind::Viewport},
      {&NodeAttached<Kind::DiscreteLOD>, Kind::Node, Kind::DiscreteLOD},
      {&NodeAttached<Kind::BPlanTool>, Kind::Node, Kind::BPlanTool},
      {&FramesOf<Kind::Node, Kind::Matrix>, Kind::Node, Kind::Matrix},
      {&FramesOf<Kind::Camera, Kind::CameraFrame>, Kind::Camera, Kind::CameraFrame},
      {&FramesOf<Kind::Light, Kind::LightFrame>, Kind::Light, Kind::LightFrame},
      {&FramesOf<Kind::Mesh, Kind::MeshFrame>, Kind::Mesh, Kind::MeshFrame},
      {&FramesOf<Kind::Viewport, Kind::ViewportFrame>, Kind::Viewport, Kind::ViewportFrame},
      // Replaced by the fragment link below: a kind has one parent.
      {&ViewportFrameBackground, Kind::ViewportFrame, Kind::Texture},
      {&MeshFrameSegments, Kind::MeshFrame, Kind::FaceSegment},
      {&SegmentMaterial, Kind::FaceSegment, Kind::Material},
      {&SegmentVertexSegments, Kind::FaceSegment, Kind::VertexSegment},
      {&SegmentTextureFragments, Kind::FaceSegment, Kind::TextureFragment},
      {&FragmentTexture, Kind::TextureFragment, Kind::Texture},
      {&FramesOf<Kind::Texture, Kind::Bitmap>, Kind::Texture, Kind::Bitmap},
      {&LODRanges, Kind::DiscreteLOD, Kind::LODRangeInfo},
  };
  // Registers in table order, which gives the 19 links the orders 0 to 18.
  for (const Link& link : kLinks) engine->RegisterChildEnumerator(link.enumerator, link.parent, link.child);
}

// Registers the way back from an attached element to its node, for the same six kinds that
// NodeAttached serves. A kind added to one table usually belongs in the other as well.
void RegisterNodeCasts(ScriptEngine* engine) {
  struct Cast {
    ScriptCast cast;
    int from;
  };
  static constexpr Cast kCasts[] = {
      {&NodeCast<Camera>, Kind::Camera},           {&NodeCast<Light>, Kind::Light},
      {&NodeCast<Mesh>, Kind::Mesh},               {&NodeCast<Viewport>, Kind::Viewport},
      {&NodeCast<DiscreteLOD>, Kind::DiscreteLOD}, {&NodeCast<BPlanTool>, Kind::BPlanTool},
  };
  // These six casts take the orders 19 to 24 after the links, so RegisterKindTree has to run first
  // and the global functions start at 25.
  for (const Cast& cast : kCasts) engine->RegisterCast(cast.cast, cast.from, Kind::Node);
}

}  // namespace MRV2
