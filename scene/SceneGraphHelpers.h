// Shared by the parts of SceneGraphImp (the scene graph, its import and
// merge, its save registration and load resolution): frame-list and
// copying helpers.
#pragma once

#include "scene/MatrixImp.h"
#include "scene/ElementHelpers.h"

#include <atomic>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/BinaryStream.h"
#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/FileFunc.h"
#include "core/FilePath.h"
#include "core/Iterator.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "core/Stream.h"
#include "core/SystemTime.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/GroupCache.h"
#include "interfaces/InputManager.h"
#include "interfaces/NetClient.h"
#include "interfaces/Physics.h"
#include "interfaces/Player.h"
#include "interfaces/Selection.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/DiscreteLOD.h"
#include "scene/FaceSegment.h"
#include "scene/InterpolationManagerImp.h"
#include "scene/LevelOfDetail.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NodeImp.h"
#include "scene/ResourceIO.h"
#include "scene/SceneUpdatePhase.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/VertexSegment.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "platform/File.h"

namespace MRV2 {
namespace SceneGraphParts {


constexpr float kLargestLightRange = 3.4028236e18f;

using ElementRefs = std::vector<Ref<Element>>;

inline Element* Current(Iterator* it) { return static_cast<Element*>(it->GetCurrent()); }

/// The elements a read iterator (may be null) walks, each held; the
/// iterator is given back through release(&it), also when memory for the
/// copy runs out (std::bad_alloc then goes on to the caller).
template <class Release>
ElementRefs HeldElements(Iterator* it, const Release& release) {
  ElementRefs out;
  if (!it) return out;
  try {
    for (it->First(); !it->IsEnd(); it->Next())
      if (Element* element = Current(it)) out.emplace_back(element);
  } catch (...) {
    release(&it);
    throw;
  }
  release(&it);
  return out;
}

/// Empties an element's frame list through its Animatable side.
inline void EmptyFrames(Element* element) {
  if (auto* animatable = InterfaceOf<Animatable>(element)) animatable->GetFrames(IteratorType::Empty);
}

/// Appends every element of source's frame list to target's.
inline void ShareFrames(Element* source, Element* target) {
  auto* from = InterfaceOf<Animatable>(source);
  auto* to = InterfaceOf<Animatable>(target);
  if (!from || !to) return;
  Iterator* read = from->GetFrames(IteratorType::Read);
  if (!read) return;
  Iterator* write = to->GetFrames(IteratorType::Edit);
  if (write) {
    for (read->First(); !read->IsEnd(); read->Next()) write->Append(read->GetCurrent());
    to->ReleaseFrames(&write);
  }
  from->ReleaseFrames(&read);
}

/// Appends element to an element's frame list.
inline void AppendFrame(Element* owner, Element* frame) {
  auto* animatable = InterfaceOf<Animatable>(owner);
  if (!animatable || !frame) return;
  Iterator* it = animatable->GetFrames(IteratorType::Edit);
  if (!it) return;
  it->Append(frame);
  animatable->ReleaseFrames(&it);
}

inline void CopyNameAndFlags(Element* source, Element* target) {
  if (auto* name = InterfaceOf<Name>(target))
    if (auto* sourceName = InterfaceOf<Name>(source)) name->SetName(sourceName->GetName());
  auto* from = InterfaceOf<Animatable>(source);
  auto* to = InterfaceOf<Animatable>(target);
  if (from && to) {
    to->SetVisible(from->GetVisible());
    to->SetEnabled(from->GetEnabled());
  }
}

}  // namespace SceneGraphParts
}  // namespace MRV2
