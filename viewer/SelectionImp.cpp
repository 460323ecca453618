/*
 * Moves or turns the selected nodes with the mouse, one step per Update. The buttons pick a mode;
 * when their state changes, a start step records each node's offset or angles in a probe keyed to
 * that node. Each following step computes the new placement from that record plus the whole mouse
 * travel since the start. Moves follow the point where the pointer's ray meets a drag plane
 * through the selection's centre. Beside this, an index over the entry list speeds up adding and
 * removing and has to be kept in step with the list.
 */
#include "viewer/SelectionImp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/DynamicSizeElementIterator.h"
#include "core/ElementContainer.h"
#include "core/InformationProbe.h"
#include "core/Iterator.h"
#include "core/List.h"
#include "core/ListEntry.h"
#include "interfaces/Mouse.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {

constexpr float kBoxLimit = 3.4028235e38f;
constexpr float kParallel = 1.1920929e-7f;
constexpr float kRayLength = 100000.0f;
constexpr int kProbeKey = 1;

Node* CurrentCameraNode(Core* core, Camera** cameraOut) {
  auto* scene = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph));
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (cameraOut) *cameraOut = camera;
  return camera ? camera->GetNode() : nullptr;
}

/// The camera's frame at its node's current frame number, wrapped by the
/// frame count; null without frames.
CameraFrame* WrappedFrame(Camera* camera, Node* node) {
  Animatable* a = InterfaceOf<Animatable>(camera);
  Animatable* n = InterfaceOf<Animatable>(node);
  if (!a) return nullptr;
  Iterator* it = a->GetFrames(IteratorType::Read);
  if (!it) return nullptr;
  CameraFrame* frame = nullptr;
  const int count = it->GetCount();
  if (count > 0) {
    const int current = n ? n->GetCurrentFrame() : 0;
    // The second modulo brings negative frame numbers into range: with 4 frames, -1 becomes 3, and
    // 9 becomes 1.
    const int index = ((current % count) + count) % count;
    if (it->Seek(index) == 0) frame = KindCastAs<CameraFrame>(static_cast<Element*>(it->GetCurrent()));
  }
  a->ReleaseFrames(&it);
  return frame;
}

// Matrices hold four floats per row: the first three rows are the axes, and elements 12 to 14 are
// the position.
Vector3 Row(const float* m, int row) { return {m[4 * row], m[4 * row + 1], m[4 * row + 2]}; }

float& At(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

SelectionImp::SelectionImp(Core* core) : ElementBase(core) {
  for (int axis = 0; axis < 3; ++axis) {
    // Each axis has a lower and an upper limit side by side, so y uses elements 2 and 3. The
    // largest finite floats mean no limit.
    mBox[2 * axis] = -kBoxLimit;
    mBox[2 * axis + 1] = kBoxLimit;
  }
}

int SelectionImp::Init() {
  mEntries = KindCastAs<ElementContainer>(mCore->Create(Kind::ElementContainer, 0));
  return mEntries ? 0 : 1;
}

// The object deletes itself here, so the pointer must not be used afterwards.
int SelectionImp::Destroy() {
  ReleaseAndClear(mEntries);
  if (mCore->GetInstance(Kind::Selection) == this) mCore->SetInstance(Kind::Selection, nullptr);
  delete this;
  return 0;
}

Iterator* SelectionImp::GetEntries(int mode) {
  // Any iterator but a read-only one may change the entries behind the
  // index: it is rebuilt at the next AddEntry or RemoveEntry.
  if (mode != IteratorType::Read) mIndexValid = false;
  return mEntries ? mEntries->GetIterator(mode, nullptr) : nullptr;
}

// Returns the entry list with mIndex matching it, rebuilding the index only when it was marked
// invalid or the list object changed. The iterator comes from mEntries directly, because
// GetEntries in edit mode would invalidate the index on every call. A list A, B, A gives A its
// first entry with count 2, and B its entry with count 1.
List* SelectionImp::IndexedList() {
  Iterator* it = mEntries ? mEntries->GetIterator(IteratorType::Edit, nullptr) : nullptr;
  if (!it) return nullptr;
  auto* cursor = KindCastAs<DynamicSizeElementIterator>(it->GetElement());
  List* list = cursor ? cursor->GetList() : nullptr;
  mEntries->ReleaseIterator(&it);
  if (!list) return nullptr;
  if (mIndexValid && list == mIndexedList) return list;
  mIndex.clear();
  for (ListEntry* entry = list->GetHead(); entry; entry = entry->GetNext()) {
    IndexSlot& slot = mIndex[static_cast<Element*>(entry->GetElement())];
    if (slot.count++ == 0) slot.first = entry;
  }
  mIndexedList = list;
  mIndexValid = true;
  return list;
}

int SelectionImp::AddEntry(Element* element) {
  if (!element) return 1;
  List* list = IndexedList();
  if (!list || mIndex.find(element) != mIndex.end()) return 1;
  Iterator* it = mEntries->GetIterator(IteratorType::Edit, nullptr);
  if (!it) return 1;
  const int failed = it->Append(element);
  mEntries->ReleaseIterator(&it);
  if (failed != 0) return 1;
  // Append has put the element at the tail, so the index is extended here and needs no rebuild.
  mIndex[element] = IndexSlot{list->GetTail(), 1};
  return 0;
}

// Removes one occurrence, the first. From A, B, A, removing A leaves B, A: the count drops to 1
// and the slot moves on to the last entry, so A is still selected and AddEntry still refuses it.
// The failure returns come before the index or the list is changed.
int SelectionImp::RemoveEntry(Element* element) {
  if (!element) return 1;
  List* list = IndexedList();
  auto found = list ? mIndex.find(element) : mIndex.end();
  if (found == mIndex.end()) return 1;
  Iterator* it = mEntries->GetIterator(IteratorType::Edit, nullptr);
  auto* cursor = it ? KindCastAs<DynamicSizeElementIterator>(it->GetElement()) : nullptr;
  if (!cursor || cursor->GetList() != list) {
    if (it) mEntries->ReleaseIterator(&it);
    return 1;
  }
  // Read now because the slot may be erased below. The search for the next occurrence also has to
  // come before Remove, while this entry still links to its successor.
  ListEntry* entry = found->second.first;
  if (--found->second.count == 0) {
    mIndex.erase(found);
  } else {
    // Only edits through GetEntries put an element in twice: its next
    // entry, found by walking on from this one, becomes its first.
    ListEntry* next = entry->GetNext();
    while (next && next->GetElement() != static_cast<void*>(element)) next = next->GetNext();
    found->second.first = next;
  }
  entry->SetElement(nullptr, mEntries->GetEntryMode());
  list->Remove(&entry);
  // The iterator may stand on the removed entry: it goes back to the head,
  // and the modified flag makes the container drop its array form.
  it->First();
  cursor->SetModified(1);
  mEntries->ReleaseIterator(&it);
  return 0;
}

int SelectionImp::ReleaseEntries(Iterator** iterator) {
  if (!iterator || !*iterator || !mEntries) return 1;
  return mEntries->ReleaseIterator(iterator);
}

void SelectionImp::SetSelectionMoveDirectionX(int allowed) {
  mMove[0] = allowed;
  // The plane depends on which axes are free, so each of these setters lays it again through the
  // current anchor, even during a drag.
  ChooseDragPlane();
}

void SelectionImp::SetSelectionMoveDirectionY(int allowed) {
  mMove[1] = allowed;
  ChooseDragPlane();
}

void SelectionImp::SetSelectionMoveDirectionZ(int allowed) {
  mMove[2] = allowed;
  ChooseDragPlane();
}

// The state is 2 for button 2 plus 1 for button 1, so 3 means both. Mode 1 moves, 2 to 5 turn, and
// other values do nothing; a state outside 0 to 3 is ignored.
void SelectionImp::SetSelectionMouseKeyMode(int state, int mode) {
  if (state >= 0 && state <= 3) mKeyModes[state] = mode;
}

int SelectionImp::GetSelectionMouseKeyMode(int state) { return state >= 0 && state <= 3 ? mKeyModes[state] : 0; }

// Calls f for each selected node with a probe of at least three floats, which carries that node's
// start values from the start step to the later steps. Moves store offsets there and turns store
// angles, so a new gesture overwrites the old values. Entries that are not nodes, or that cannot
// get a probe, are skipped.
template <class F>
void SelectionImp::EachNode(F&& f) {
  Iterator* it = GetEntries(IteratorType::Read);
  if (!it) return;
  for (it->First(); !it->IsEnd(); it->Next()) {
    auto* node = KindCastAs<Node>(static_cast<Element*>(it->GetCurrent()));
    if (!node) continue;
    Element* keyed = nullptr;
    node->GetKeyedElement(kProbeKey, &keyed);
    auto* probe = KindCastAs<InformationProbe>(keyed);
    if (!probe) {
      Ref<InformationProbe> made(KindCastAs<InformationProbe>(mCore->Create(Kind::InformationProbe, 0)));
      if (!made) continue;
      made->SetFloatCount(3);
      if (node->SetKeyedElement(kProbeKey, made.get()) != 0) continue;
      // The probe is used after made goes out of scope, so this relies on the node holding it.
      probe = made.get();
    }
    if (probe->GetFloatCount() < 3) probe->SetFloatCount(3);
    f(node, probe);
  }
  ReleaseEntries(&it);
}

int SelectionImp::Update() {
  auto* mouse = KindCastAs<Mouse>(mCore->GetInstance(Kind::Mouse));
  if (!mouse) return 0;
  const int state = 2 * (mouse->IsButtonDown(2) ? 1 : 0) + (mouse->IsButtonDown(1) ? 1 : 0);
  Iterator* it = GetEntries(IteratorType::Read);
  const int count = it ? it->GetCount() : 0;
  ReleaseEntries(&it);
  if (count == 0) {
    // Forgetting the state makes a button that is still held count as a change once something is
    // selected again, so the start step runs for the new entries.
    mLastState = 0;
    return 0;
  }
  const int mode = mKeyModes[state];
  // A start step runs before the first step of the same frame, so that step sees no mouse travel
  // yet and the nodes do not jump.
  if (state != mLastState) {
    if (mode == 1) StartMove(mouse);
    else if (mode >= 2 && mode <= 5) StartTurn(mouse);
  }
  if (mode == 1) StepMove(mouse);
  else if (mode >= 2 && mode <= 5) StepTurn(mouse, mode);
  mLastState = state;
  return 0;
}

// Casts a ray from the camera through the pointer and returns its hit on mPlane. Whenever there is
// no usable hit it returns the previous one, so a drag pauses instead of jumping.
Vector3 SelectionImp::PlaneHit(Mouse* mouse) {
  Camera* camera = nullptr;
  Node* node = CurrentCameraNode(mCore, &camera);
  CameraFrame* frame = WrappedFrame(camera, node);
  auto* driver = KindCastAs<VideoDriver>(mCore->GetInstance(Kind::VideoDriver));
  VideoDevice* device = driver ? driver->GetDevice() : nullptr;
  const float* m = node ? node->GetWorldMatrixData() : nullptr;
  if (!frame || !m || !device || device->GetHeight() <= 0) return mPlaneHit;
  const float aspect = static_cast<float>(device->GetWidth()) / static_cast<float>(device->GetHeight());
  // These are half the view's width and height at distance kRayLength: a 90 degree field of view
  // (given in radians) and an aspect of 2 give 100000 and 50000. The length itself cancels out
  // when d is normalized.
  const float w = std::tan(frame->GetCameraFOV() / 2) * kRayLength, h = w / aspect;
  const float mx = mouse->GetX(), my = mouse->GetY();
  Vector3 d{mx * w * m[0] - my * h * m[4] - kRayLength * m[8], mx * w * m[1] - my * h * m[5] - kRayLength * m[9],
            mx * w * m[2] - my * h * m[6] - kRayLength * m[10]};
  if (!(Vector3Length(d) > 0)) return mPlaneHit;
  Vector3Normalize(d);
  const Vector3 origin{m[12], m[13], m[14]};
  Vector3 normal;
  TriangleNormal(normal, mPlane);
  const float along = Vector3Dot(normal, d);
  // A ray nearly parallel to the plane would hit it extremely far away or not at all, and t of 0
  // or less puts the plane behind the camera.
  if (std::fabs(along) > kParallel) {
    const float t = (Vector3Dot(normal, mPlane[0]) - Vector3Dot(normal, origin)) / along;
    if (t > 0) mPlaneHit = {origin.x + t * d.x, origin.y + t * d.y, origin.z + t * d.z};
  }
  return mPlaneHit;
}

// Sets the two axes used by free turning and the three points of the drag plane. The axes come
// from the camera's view axis: with absolute components 0.1, 0.2 and 0.97 the major axis is 3 and
// the second is 2. Axis numbers start at 1. The plane passes through mAnchor, so StartMove sets
// that first.
void SelectionImp::ChooseDragPlane() {
  Node* node = CurrentCameraNode(mCore, nullptr);
  const float* m = node ? node->GetWorldMatrixData() : nullptr;
  const float a = m ? std::fabs(m[8]) : 0, b = m ? std::fabs(m[9]) : 0, c = m ? std::fabs(m[10]) : 0;
  mMajorAxis = 3;
  if (b < a && a > c) {
    mMajorAxis = 1, mSecondAxis = 3;
  } else if (b > a && b > c) {
    mMajorAxis = 2, mSecondAxis = c < a ? 1 : 3;
  } else if (a <= c && b <= c) {
    mMajorAxis = 3, mSecondAxis = b < a ? 1 : 2;
  }
  const bool x = mMove[0] != 0, y = mMove[1] != 0, z = mMove[2] != 0;
  mPlane[0] = mPlane[1] = mPlane[2] = mAnchor;
  // With all axes free the plane is spanned by the camera's first two rows, which makes it
  // parallel to the screen.
  if (x && y && z) {
    const Vector3 r = m ? Row(m, 0) : Vector3{0, 0, 0}, u = m ? Row(m, 1) : Vector3{0, 0, 0};
    mPlane[1] = {mAnchor.x + r.x - u.x, mAnchor.y + r.y - u.y, mAnchor.z + r.z - u.z};
    mPlane[2] = {mAnchor.x - r.x - u.x, mAnchor.y - r.y - u.y, mAnchor.z - r.z - u.z};
    return;
  }
  Vector3 v{x ? 1.0f : 0.0f, y ? 1.0f : 0.0f, z ? 1.0f : 0.0f};
  // A single free axis spans no plane, so a second one is added. It does not become movable,
  // because StepMove still checks mMove.
  if (x && !y && !z) (b > c ? v.y : v.z) = 1;
  if (!x && y && !z) (a > c ? v.x : v.z) = 1;
  if (!x && !y && z) (b < a ? v.x : v.y) = 1;
  Vector3 flipped = v;
  // Flipping the first non-zero component gives a second direction in the same plane: (1, 1, 0)
  // yields (-1, 1, 0), and together with the anchor they span the xy plane.
  for (int axis = 0; axis < 3; ++axis)
    if (At(flipped, axis) != 0) {
      At(flipped, axis) = -At(flipped, axis);
      break;
    }
  Vector3AddInPlace(mPlane[1], v);
  Vector3AddInPlace(mPlane[2], flipped);
}

void SelectionImp::StartMove(Mouse* mouse) {
  Vector3 sum{0, 0, 0};
  int count = 0;
  EachNode([&](Node* node, InformationProbe*) {
    if (auto* a = InterfaceOf<Animatable>(node)) a->SetFrameOverride(1);
    if (const float* w = node->GetWorldMatrixData()) Vector3AddInPlace(sum, Vector3{w[12], w[13], w[14]});
    ++count;
  });
  if (count > 0) Vector3DivideInPlace(sum, static_cast<float>(count));
  mAnchor = sum;
  // A second pass is needed because the offsets depend on the finished average. Nodes at x 2 and 6
  // give an anchor of 4 and offsets of -2 and 2.
  EachNode([&](Node* node, InformationProbe* probe) {
    const float* w = node->GetWorldMatrixData();
    for (int axis = 0; axis < 3; ++axis) probe->SetFloat(axis, (w ? w[12 + axis] : 0) - At(mAnchor, axis));
  });
  ChooseDragPlane();
  mStartHit = PlaneHit(mouse);
}

void SelectionImp::StepMove(Mouse* mouse) {
  mCurrentHit = PlaneHit(mouse);
  Vector3 delta;
  Vector3Subtract(delta, mCurrentHit, mStartHit);
  EachNode([&](Node* node, InformationProbe* probe) {
    const float* w = node->GetWorldMatrixData();
    if (!w) return;
    float m[16];
    std::memcpy(m, w, sizeof(m));
    for (int axis = 0; axis < 3; ++axis) {
      // The position is rebuilt from the start values: with anchor 4, offset -2 and a delta of 1
      // the node lands at 3. A locked axis keeps its current value, but the box limits apply to it
      // too.
      if (mMove[axis]) m[12 + axis] = At(mAnchor, axis) + At(delta, axis) + probe->GetFloat(axis);
      m[12 + axis] = std::clamp(m[12 + axis], mBox[2 * axis], mBox[2 * axis + 1]);
    }
    node->SetWorldMatrix(-1, m, 1);
    node->UpdateWorldMatrix();
  });
}

void SelectionImp::StartTurn(Mouse* mouse) {
  EachNode([&](Node* node, InformationProbe* probe) {
    if (auto* a = InterfaceOf<Animatable>(node)) a->SetFrameOverride(1);
    Matrix4x4 local;
    node->GetLocalMatrix(local.m, -1);
    float angles[3] = {0, 0, 0};
    MatrixToEuler(local, &angles[0], &angles[1], &angles[2]);
    for (int axis = 0; axis < 3; ++axis) probe->SetFloat(axis, angles[axis]);
  });
  mLastPointer[0] = mouse->GetX();
  mLastPointer[1] = mouse->GetY();
  // Needed here for the major and second axes, which mode 2 then keeps using through the gesture.
  ChooseDragPlane();
  mTravel[0] = mTravel[1] = 0;
}

void SelectionImp::StepTurn(Mouse* mouse, int mode) {
  const float x = mouse->GetX(), y = mouse->GetY();
  float dx = x - mLastPointer[0], dy = y - mLastPointer[1];
  // Motion in a frame with this flag set is dropped, not postponed, since the last pointer
  // position is still updated below.
  if (mouse->GetButtonEventFlag()) dx = dy = 0;
  mLastPointer[0] = x;
  mLastPointer[1] = y;
  mTravel[0] += dx;
  mTravel[1] += dy;
  EachNode([&](Node* node, InformationProbe* probe) {
    float angles[3] = {probe->GetFloat(0), probe->GetFloat(1), probe->GetFloat(2)};
    if (mode == 2) {
      angles[mMajorAxis - 1] += mTurnFactor[mMajorAxis - 1] * mTravel[0];
      angles[mSecondAxis - 1] += mTurnFactor[mSecondAxis - 1] * mTravel[1];
    } else {
      // Modes 3, 4 and 5 turn about x, y and z alone. Both pointer directions count: a travel of
      // 0.3 across and -0.1 in y adds 0.4 times the axis's factor to the start angle.
      const int axis = mode - 3;
      angles[axis] += (mTravel[0] - mTravel[1]) * mTurnFactor[axis];
    }
    Matrix4x4 local;
    node->GetLocalMatrix(local.m, -1);
    EulerToMatrix(angles[0], angles[1], angles[2], local);
    node->SetLocalMatrix(-1, local.m);
  });
}

}  // namespace MRV2
