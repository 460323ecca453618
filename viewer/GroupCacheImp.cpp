/*
 * Sorts the scene's meshes into cached groups and does the work that depends on them. Invalidate
 * only marks groups as stale; GetGroup rebuilds a stale group when it is asked for a Read
 * iterator, which goes back through ReleaseGroup. Update runs one step per call: turning group 0
 * meshes to the camera, choosing frames for group 1 by viewing direction, following the mouse over
 * group 2, or handing over to UpdateDistanceEvents.
 */
#include "viewer/GroupCacheImp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Math3D.h"
#include "core/Name.h"
#include "interfaces/EventManager.h"
#include "interfaces/Mouse.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "viewer/DistanceEvents.h"

namespace MRV2 {

namespace {

constexpr int kEventMouseExit = 6;
constexpr int kEventMouseEnter = 7;

// Consulted only while a group is rebuilt: a mesh whose settings change keeps its old membership
// until the group is invalidated. The tests are independent, so one mesh can be in several groups.
bool InGroup(Mesh* mesh, int group) {
  switch (group) {
    case 0: return mesh->GetMeshLookAtU() || mesh->GetMeshLookAtV();
    case 1: return mesh->GetMeshUAngleImageCount() != 0 || mesh->GetMeshVAngleImageCount() != 0;
    case 2: return mesh->GetMeshOcclusion();
    default: return false;
  }
}

/// Calls f with every mesh of the iterator that has a node.
template <class F>
void EachPlacedMesh(Iterator* it, F&& f) {
  if (!it) return;
  for (it->First(); !it->IsEnd(); it->Next()) {
    auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(it->GetCurrent()));
    if (Node* node = mesh ? mesh->GetNode() : nullptr) f(mesh, node);
  }
}

Node* CameraNodeOf(SceneGraph* scene) {
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  return camera ? camera->GetNode() : nullptr;
}

/// Fires a mouse-over event for the mesh's node: its name and its index in
/// the scene.
void FireNodeEvent(Core* core, SceneGraph* scene, int id, Node* node) {
  Name* name = InterfaceOf<Name>(node);
  // A node without a name is reported with empty text, and a missing scene gives index -1.
  const char* text = name ? name->GetName() : nullptr;
  FirePageEvent(core, id, {text ? text : ""}, {scene ? scene->GetElementIndex(node) : -1});
}

}  // namespace

int GroupCacheImp::Destroy() {
  ReleaseAndClear(mMouseOver);
  for (auto*& group : mGroups) ReleaseAndClear(group);
  if (mCore->GetInstance(Kind::GroupCache) == this) mCore->SetInstance(Kind::GroupCache, nullptr);
  delete this;
  return 0;
}

// Sets flags and touches no list, so many calls in a row cost one rebuild at the next read. A
// group out of range is ignored, and the argument is returned either way.
int GroupCacheImp::Invalidate(int group) {
  if (group == kAll)
    for (std::atomic<int>& dirty : mDirty) dirty.store(1, std::memory_order_relaxed);
  else if (group >= 0 && group < kGroups)
    mDirty[group].store(1, std::memory_order_relaxed);
  return group;
}

int GroupCacheImp::Rebuild(int group, SceneGraph* scene) {
  if (group == kAll) {
    for (int g = 0; g < kGroups; ++g) Rebuild(g, scene);
    return 0;
  }
  if (group < 0 || group >= kGroups) return 1;
  if (group < 3) {
    // Comes before the Edit pass so that appending starts from an empty list and does not repeat
    // earlier meshes. Neither mode is Read, so GetGroup does not call back into Rebuild while the
    // group is still marked stale.
    GetGroup(group, IteratorType::Empty, scene);
    Iterator* out = GetGroup(group, IteratorType::Edit, scene);
    Iterator* meshes = scene ? scene->GetList(Kind::Mesh, IteratorType::Read) : nullptr;
    if (out && meshes) {
      for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
        auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(meshes->GetCurrent()));
        if (mesh && InGroup(mesh, group)) out->Append(static_cast<Element*>(mesh));
      }
    }
    // A non-null list implies a non-null scene, so the scene needs no test of its own here.
    if (meshes) scene->ReleaseList(Kind::Mesh, &meshes);
    ReleaseGroup(group, &out);
  }
  mDirty[group].store(0, std::memory_order_relaxed);
  return 0;
}

Iterator* GroupCacheImp::GetGroup(int group, int mode, SceneGraph* scene) {
  if (group < 0 || group >= kGroups) return nullptr;
  if (!mGroups[group]) {
    // The container is made on first use and kept until Destroy releases it.
    mGroups[group] = KindCastAs<ElementContainer>(mCore->Create(Kind::ElementContainer, 0));
    if (!mGroups[group]) return nullptr;
  }
  if (mode == IteratorType::Read && mDirty[group].load(std::memory_order_relaxed)) Rebuild(group, scene);
  return mGroups[group]->GetIterator(mode, nullptr);
}

int GroupCacheImp::ReleaseGroup(int group, Iterator** iterator) {
  // A null iterator is accepted, as it is by EachPlacedMesh, so the update steps need not check
  // what GetGroup returned.
  if (!iterator || !*iterator) return 0;
  if (group < 0 || group >= kGroups || !mGroups[group]) return 1;
  return mGroups[group]->ReleaseIterator(iterator);
}

int GroupCacheImp::Update(int step, SceneGraph* scene) {
  switch (step) {
    case 0: UpdateBillboards(scene); break;
    case 1: UpdateAngleImages(scene); break;
    case 2: UpdateMouseOver(scene); break;
    case 3: UpdateDistanceEvents(mCore, scene); break;
    default: break;
  }
  return 0;
}

void GroupCacheImp::UpdateBillboards(SceneGraph* scene) {
  Node* cameraNode = CameraNodeOf(scene);
  // In these 4x4 matrices the first three rows hold the axes and elements 12 to 14 the position.
  const float* c = cameraNode ? cameraNode->GetWorldMatrixData() : nullptr;
  if (!c) return;
  Iterator* it = GetGroup(0, IteratorType::Read, scene);
  EachPlacedMesh(it, [&](Mesh* mesh, Node* node) {
    const float* world = node->GetWorldMatrixData();
    if (!world) return;
    float m[16];
    std::memcpy(m, world, sizeof(m));
    if (mesh->GetMeshLookAtV()) {
      // Takes over the camera's three axes, so the mesh faces as the camera does in every
      // direction. Copying three floats per row leaves the fourth column and the mesh's own
      // position alone.
      for (int row = 0; row < 3; ++row) std::memcpy(m + 4 * row, c + 4 * row, 3 * sizeof(float));
    } else {
      // Turns about the z axis only: with the height difference set to 0, the mesh stays upright.
      // For a mesh at the origin and a camera at (0, 5, 2), f becomes (0, 1, 0) and side (-1, 0,
      // 0).
      Vector3 f{c[12] - m[12], c[13] - m[13], 0};
      const float length = Vector3Length(f);
      // A camera straight above or below gives no horizontal direction; the matrix stays as it is
      // and a division by almost zero is avoided.
      if (length < 1e-6f) return;
      Vector3DivideInPlace(f, length);
      const Vector3 up{0, 0, 1};
      Vector3 side;
      Vector3Cross(side, up, f);
      const Vector3 rows[3] = {side, up, f};
      for (int row = 0; row < 3; ++row) {
        m[4 * row] = rows[row].x;
        m[4 * row + 1] = rows[row].y;
        m[4 * row + 2] = rows[row].z;
      }
    }
    node->SetWorldMatrix(-1, m, 0);
  });
  ReleaseGroup(0, &it);
}

void GroupCacheImp::UpdateAngleImages(SceneGraph* scene) {
  Node* cameraNode = CameraNodeOf(scene);
  const float* c = cameraNode ? cameraNode->GetWorldMatrixData() : nullptr;
  if (!c) return;
  Iterator* it = GetGroup(1, IteratorType::Read, scene);
  EachPlacedMesh(it, [&](Mesh* mesh, Node* node) {
    const auto count = static_cast<uint32_t>(mesh->GetMeshUAngleImageCount());
    // Group 1 also takes meshes that have only V-angle images. Their count is 0 here, which the
    // modulo below could not take.
    if (count == 0) return;
    Matrix4x4 local;
    if (node->GetLocalMatrix(local.m, -1) != 0) return;
    const float dx = c[12] - local[12], dy = c[13] - local[13];
    // Too close to the camera's vertical line the direction is unsteady, so the frame is kept.
    // Written as a negation, the test also rejects NaN.
    if (!(std::sqrt(dx * dx + dy * dy) > 0.1f)) return;
    float ax = 0, ay = 0, az = 0;
    MatrixToEuler(local, &ax, &ay, &az);
    // Turns the camera's direction, measured from the y axis, and the node's z rotation into a
    // fraction of a full turn. With 8 images, no rotation and the camera along +x, atan2 gives a
    // quarter turn, r is 0.25 and the frame is 2.
    const float r = (3.1415927f - std::atan2(dx, dy) + az) / 6.2831855f;
    const double scaled = static_cast<double>(count) * r;
    // Converting a NaN or an out-of-range value to int64_t is undefined; the limit lies just under
    // 2^63, about 9.22e18.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e18) return;
    // Truncates toward zero and keeps the low 32 bits, so a negative value turns into a large
    // unsigned one: with 8 images, -1 becomes 4294967295 and then frame 7.
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)));
    if (Animatable* a = InterfaceOf<Animatable>(node)) a->SetCurrentFrame(static_cast<int>(low % count));
  });
  ReleaseGroup(1, &it);
}

void GroupCacheImp::UpdateMouseOver(SceneGraph* scene) {
  auto* events = KindCastAs<EventManager>(mCore->GetInstance(Kind::EventManager));
  if (!events) return;
  const bool enter = events->GetEventEnabled(kEventMouseEnter) == 1;
  const bool exit = events->GetEventEnabled(kEventMouseExit) == 1;
  // Stays null when both events are off or the mouse is outside the window, so the mesh remembered
  // before is let go below.
  Mesh* hit = nullptr;
  if (enter || exit) {
    auto* util = KindCastAs<SceneGraphUtil>(mCore->GetInstance(Kind::SceneGraphUtil));
    auto* mouse = KindCastAs<Mouse>(mCore->GetInstance(Kind::Mouse));
    if (util && mouse && mouse->IsOverWindow()) {
      Iterator* occluders = GetGroup(2, IteratorType::Read, scene);
      if (occluders && occluders->GetCount() > 0)
        hit = KindCastAs<Mesh>(util->PickAtScreenPoint(mouse->GetX(), mouse->GetY(), occluders));
      ReleaseGroup(2, &occluders);
    }
  }
  // An unchanged mesh ends the step, so events come only on a change and not on each update.
  if (hit == mMouseOver) return;
  if (hit) hit->AddRef();
  // The member owns one reference and is switched before any event fires. The old mesh keeps its
  // reference until both events are done; moving from one mesh to another sends the exit first,
  // then the enter.
  Mesh* old = mMouseOver;
  mMouseOver = hit;
  if (exit && old && old->GetMeshMouseOverEvent())
    if (Node* node = old->GetNode()) FireNodeEvent(mCore, scene, kEventMouseExit, node);
  if (enter && hit && hit->GetMeshMouseOverEvent())
    if (Node* node = hit->GetNode()) FireNodeEvent(mCore, scene, kEventMouseEnter, node);
  if (old) old->Release();
}

}  // namespace MRV2
