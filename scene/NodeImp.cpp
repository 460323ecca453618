/*
 * Implements a scene tree node: parent and child links, per-frame local matrices, a cached world
 * matrix and the saving of all this. Setters write a frame Matrix or the override copy and list
 * the node with WorldChanges. A later walk takes those lists, or the whole subtree, and recomputes
 * nodes whose inputs differ from what they last used, parents before children. World setters edit
 * a copy of the cached matrix, convert it to a local one and walk at once. Saving runs CrunchPass
 * before Write, because the record holds the save indices collected there; loading runs Read
 * before Decrunch.
 */
#include "scene/NodeImp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/ElementContainerImp.h"
#include "core/InformationProbe.h"
#include "core/ModuleContainer.h"
#include "core/Stream.h"
#include "core/String.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/MessageModule.h"
#include "interfaces/Physics.h"
#include "scene/Animation.h"
#include "scene/Camera.h"
#include "scene/ElementHelpers.h"
#include "scene/InterpolationManagerImp.h"
#include "scene/Matrix.h"
#include "scene/MatrixImp.h"
#include "scene/Mesh.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"
#include "scene/WorldChanges.h"

namespace MRV2 {

namespace {

// The engine window message that unloads a node's external content.
constexpr unsigned kUnloadExternalResourceMessage = 0x800A;
// How far a world value must move before an idle scene is asked to redraw.
constexpr float kRedrawThreshold = 0.0001f;
// The world matrix elements whose change wakes an idle scene.
constexpr int kWatchedElements[6] = {12, 13, 14, 0, 5, 10};
constexpr float kRadiansToDegrees = 180.0f / 3.1415927f;

// These numbers are stored in saved records, so existing values must not be changed or reused.
enum U16Tag : uint16_t {
  kTagVisible = 0,
  kTagEnabled = 1,
  kTagReserved = 2,
  kTagLocked = 3,
  kTagFrameOverride = 4,
  kTagAnimation = 5,
};
// Numbered from 0 again because the 32-bit values form a record group of their own: tag 0 here
// does not clash with kTagVisible.
enum U32Tag : uint16_t { kTagOverrideMatrix = 0, kTagExternalPath = 1, kTagInstanceFlags = 2 };

// Row-vector layout: the axis rows start at elements 0, 4 and 8, and the translation is in
// elements 12 to 14.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void Identity(float* m) { std::memcpy(m, kIdentity, sizeof(kIdentity)); }

// Nodes waiting in the world walks of this thread. Kept between frames so
// that a walk allocates nothing once it has seen the tree; a walk started
// inside another one works above the outer walk's entries.
thread_local std::vector<Element*> tPendingNodes;
// The listed and animated nodes a walk of this thread took; kept between
// frames like the pending nodes.
thread_local std::vector<NodeImp*> tChangedNodes;
thread_local std::vector<NodeImp*> tAnimatedNodes;
// More listed nodes than kListedFloor and this share of the nodes of the
// last whole walk make the walk a whole one.
constexpr size_t kListedShare = 8;
// The floor keeps small trees on the listed path. After a whole walk of 800 nodes the limit is 32
// + 800 / 8 = 132 listed nodes.
constexpr size_t kListedFloor = 32;
// Divides the node count in the same way for matrices that were handed out: 800 nodes give a limit
// of 400.
constexpr size_t kHandedOutShare = 2;

// The comparison is exact on purpose. A last column that is off by a rounding error merely takes
// the longer path in MultiplyWorld, which gives the full product.
bool Affine(const float* m) { return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f; }

// out = a x b for row vectors, in float. Node transforms keep the last
// column (0, 0, 0, 1), which leaves 36 products; any other matrix gets every
// term. out is neither a nor b.
void MultiplyWorld(const float* a, const float* b, float* out) {
  if (Affine(a) && Affine(b)) {
    for (int i = 0; i < 3; ++i) {
      const float x = a[4 * i], y = a[4 * i + 1], z = a[4 * i + 2];
      out[4 * i] = x * b[0] + y * b[4] + z * b[8];
      out[4 * i + 1] = x * b[1] + y * b[5] + z * b[9];
      out[4 * i + 2] = x * b[2] + y * b[6] + z * b[10];
      out[4 * i + 3] = 0.0f;
    }
    // With a[15] equal to 1 the translation of b is added whole. An unrotated a at (1, 2, 3) under
    // an unrotated, unscaled b at (10, 0, 0) ends at (11, 2, 3).
    const float x = a[12], y = a[13], z = a[14];
    out[12] = x * b[0] + y * b[4] + z * b[8] + b[12];
    out[13] = x * b[1] + y * b[5] + z * b[9] + b[13];
    out[14] = x * b[2] + y * b[6] + z * b[10] + b[14];
    out[15] = 1.0f;
    return;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
}

// Hands use(entries, count) a container's entries as one flat block: the
// container's own array when it is ours, else through a read iterator that
// is given back afterwards.
template <class Use>
void WithEntries(ElementContainer* container, Use&& use) {
  // When there is no container, or its entries cannot be had, use is not called at all, so callers
  // set their fallback beforehand.
  if (!container) return;
  void** entries = nullptr;
  int count = 0;
  if (ElementContainerImp* direct = ElementContainerImpOf(container)) {
    if (direct->PeekArray(&entries, &count)) use(entries, count);
    return;
  }
  ScopedIterator it(container, IteratorType::Read);
  // The block is borrowed from the iterator and use runs while that is still held, so use must not
  // keep the pointer.
  if (it && it->GetArray(&entries, &count) == 0) use(entries, count);
}

Matrix4x4 ToMatrix(const float* values) {
  Matrix4x4 m;
  std::memcpy(m.m, values, sizeof(m.m));
  return m;
}

// One subtraction is enough below two full turns: 370 becomes 10 and exactly 360 becomes 0. A
// negative input is clamped to 0, not wrapped.
float Degrees(float radians) {
  float degrees = radians * kRadiansToDegrees;
  if (degrees >= 360.0f) degrees -= 360.0f;
  if (degrees < 0.0f) degrees = 0.0f;
  return degrees;
}

// The angles are in radians and go back into EulerToMatrix as they are; only the public getters
// convert them to degrees.
Vector3 EulerOf(const float* m) {
  Vector3 angles;
  MatrixToEuler(ToMatrix(m), &angles.x, &angles.y, &angles.z);
  return angles;
}

float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

// Null for a null element and for any other kind of node, which callers then handle through the
// Node interface alone.
NodeImp* NodeImpOf(Element* element) {
  // An exact type test: NodeImp is final, and this runs for every node of
  // every frame.
  return element && typeid(*element) == typeid(NodeImp) ? static_cast<NodeImp*>(element) : nullptr;
}

// Sums the squares in double, so a component of 1e20, whose square does not fit a float, still
// gives a finite length. The row (3, 0, 4) gives 5. Null outputs are skipped.
void NodeAxisScales(const float* m, float* sx, float* sy, float* sz) {
  float* out[3] = {sx, sy, sz};
  for (int row = 0; row < 3; ++row) {
    const float* r = m + 4 * row;
    double length = std::sqrt(static_cast<double>(r[0]) * r[0] + static_cast<double>(r[1]) * r[1] +
                              static_cast<double>(r[2]) * r[2]);
    if (out[row]) *out[row] = static_cast<float>(length);
  }
}

// Multiplies each axis row by wanted / current length, which keeps its direction: a row of length
// 2 with 6 wanted is multiplied by 3. A negative value turns the row round. Translation is not
// touched.
void ScaleMatrixAxes(float sx, float sy, float sz, float* m) {
  const float wanted[3] = {sx, sy, sz};
  float current[3];
  NodeAxisScales(m, &current[0], &current[1], &current[2]);
  for (int row = 0; row < 3; ++row) {
    // Avoids dividing by a length near zero. Written as a negated test so that a NaN length is
    // skipped too. A row once scaled to 0 has no direction left, so later calls leave it at 0.
    if (!(current[row] > kEpsilon)) continue;
    float factor = wanted[row] / current[row];
    for (int c = 0; c < 3; ++c) m[4 * row + c] *= factor;
  }
}

// Both start as the identity, so the world getters have a defined answer before the first walk.
NodeImp::NodeImp(Core* core) : ElementBase(core) {
  Identity(mWorld);
  Identity(mLocalUsed);
}

NodeImp::~NodeImp() = default;

// Makes the three lists and holds one reference on each, given back in Destroy. On failure the
// lists already made stay in their slots for Destroy to release.
int NodeImp::Init() {
  for (ElementContainer** slot : {&mFrames, &mChildren, &mElements}) {
    *slot = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    if (!*slot) return 1;
    (*slot)->AddRef();
  }
  return 0;
}

// Gives back what the node owns, then leaves the parent, which also releases the reference the
// node holds on it. Nothing may touch the object after the delete.
int NodeImp::Destroy() {
  std::free(mOverrideCopy);
  mOverrideCopy = nullptr;
  ReleaseAndClear(mFrames);
  ReleaseAndClear(mChildren);
  ReleaseAndClear(mElements);
  ReleaseAndClear(mKeyedValues);
  ReleaseAndClear(mKeys);
  ReleaseAndClear(mAnimation);
  SetName(nullptr);
  // Being destroyed, the node holds no count a guard could stand on.
  ChangeParent(nullptr, false);
  ReleaseAndClear(mExternalPath);
  ReleaseAndClear(mOverrideMatrix);
  // Last: detaching above lists the node once more.
  WorldChanges::ForgetNode(mCore, &mSlots);
  delete this;
  return 0;
}

// The casts matter because the result is a void pointer: each one moves the address to that base's
// part of the object, so returning this directly would hand out the wrong one. No reference is
// added.
void* NodeImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Animatable:
      return static_cast<Animatable*>(this);
    case InterfaceId::Name:
      return static_cast<Name*>(this);
    case InterfaceId::Crunch:
      return static_cast<Crunch*>(this);
    case InterfaceId::IO:
      return static_cast<IO*>(this);
    case InterfaceId::RefreshCache:
      return static_cast<RefreshCache*>(this);
    default:
      return nullptr;
  }
}

// ---- Tree -----------------------------------------------------------------

int NodeImp::SetParent(Node* node) {
  // A node is never its own parent. Beyond that only a node with children
  // can be an ancestor of the new parent: a leaf cannot close a cycle, and
  // skipping the walk keeps building a deep chain linear.
  if (node == this) return 1;
  // Walks up from the new parent. With A above B above C, A.SetParent(C) meets C, B and then A,
  // and is refused before anything has changed.
  if (node && HasChildNodes(this))
    for (Node* ancestor = node; ancestor; ancestor = ancestor->GetParent())
      if (ancestor == this) return 1;
  // Taking this node out of its old parent's list drops that list's
  // reference: hold one of our own until we are done.
  return ChangeParent(node, mParent != nullptr);
}

// Moves the node between child lists. The new parent is referenced first and the old one released
// last, so moving to the same parent, which puts the node at the end of its list, cannot destroy
// that parent halfway. Pass guard when the old parent's list may hold the last reference on this
// node.
int NodeImp::ChangeParent(Node* node, bool guard) {
  if (guard) AddRef();
  if (node) node->AddRef();
  Node* old = mParent;
  if (old) {
    Iterator* it = old->GetChildNodes(IteratorType::Edit);
    if (it) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (it->GetCurrent() == static_cast<Element*>(this)) {
          // Leaves the loop at once, since the list has just been changed under the iterator.
          it->RemoveCurrent();
          break;
        }
      old->ReleaseChildNodes(&it);
    }
  }
  if (node) {
    Iterator* it = node->GetChildNodes(IteratorType::Edit);
    if (it) {
      it->Append(static_cast<Element*>(this));
      node->ReleaseChildNodes(&it);
    }
  }
  mParent = node;
  // The stamp comparison in RefreshWorldMatrix cannot be relied on here: two parents may happen to
  // carry the same stamp number. This flag forces the recompute.
  mWorldStale = 1;
  MarkChanged();
  if (old) old->Release();
  // When the node was only detached, this may be the last reference and destroy it, so no member
  // is used afterwards.
  if (guard) Release();
  return 0;
}

int NodeImp::SetWorldMatrixData(const float* values) {
  if (!values) return 0;
  // memmove, because values may be the cached matrix itself as handed out by GetWorldMatrixData.
  std::memmove(mWorld, values, sizeof(mWorld));
  WorldWritten();
  return 0;
}

// Call after mWorld was written from outside a walk. The stale flag makes the node recompute
// itself, the new stamp tells its children that their parent changed, and the listing lets a
// partial walk find it.
void NodeImp::WorldWritten() {
  mWorldStale = 1;
  ++mWorldStamp;
  MarkChanged();
}

void NodeImp::MarkChanged() { WorldChanges::MarkNode(this, mCore, &mSlots); }

Iterator* NodeImp::GetChildNodes(int mode) {
  // The edit happens later, through the iterator, so the node is listed when an iterator that can
  // change the children is handed out. GetFrames does the same.
  if (mode != IteratorType::Read) MarkChanged();
  return mChildren ? mChildren->GetIterator(mode) : nullptr;
}

int NodeImp::ReleaseChildNodes(Iterator** iterator) {
  if (mChildren && iterator) mChildren->ReleaseIterator(iterator);
  return 0;
}

// Does not list the node: attached elements play no part in the world matrix.
Iterator* NodeImp::GetElements(int mode) { return mElements ? mElements->GetIterator(mode) : nullptr; }

int NodeImp::ReleaseElements(Iterator** iterator) {
  if (mElements && iterator) mElements->ReleaseIterator(iterator);
  return 0;
}

// ---- Local transform ------------------------------------------------------

int NodeImp::ResolveFrame(int frame, int count) {
  // With 4 frames, 6 gives 2 and -3 gives 1, because the C++ remainder of a negative number is
  // negative or zero. -1 stands for the current frame, not the last one, and what GetCurrentFrame
  // answers is wrapped too.
  if (count <= 0) return 0;
  if (frame == -1) frame = GetCurrentFrame();
  int index = frame % count;
  return index < 0 ? index + count : index;
}

int NodeImp::GetLocalMatrix(float* out, int frame) {
  if (!out) return 0;
  // Filled in first so that the early exits below, and an entry that is not a Matrix, all leave an
  // identity behind.
  Identity(out);
  // Needs both the flag and the copy. With the flag alone, as after Read and before Decrunch, the
  // frames are used.
  if (mFrameOverride && mOverrideCopy) {
    std::memcpy(out, mOverrideCopy, 16 * sizeof(float));
    return 0;
  }
  ScopedIterator it(mFrames, IteratorType::Read);
  void** frames = nullptr;
  int count = 0;
  if (!it || it->GetArray(&frames, &count) != 0 || !frames || count <= 0) return 0;
  auto* element = static_cast<Element*>(frames[ResolveFrame(frame, count)]);
  if (element && element->GetKind() == Kind::Matrix)
    std::memcpy(out, static_cast<Matrix*>(element)->ReadData(), 16 * sizeof(float));
  return 0;
}

int NodeImp::SetLocalMatrix(int frame, const float* values) {
  if (!values) return 0;
  // While the override is on, the frame number is ignored and the stored frames stay untouched;
  // switching the override off brings them back.
  if (mFrameOverride) {
    if (mOverrideCopy) {
      std::memmove(mOverrideCopy, values, 16 * sizeof(float));
      mScaleStale = 1;
      MarkChanged();
    }
    return 0;
  }
  // A frame Matrix no other node's walk read is written quietly, the node
  // listing itself; one shared with clones tells every walk.
  auto write = [this](Matrix* matrix, const float* v) {
    auto* own = static_cast<Element*>(matrix);
    // ReadOnlyBy asks whether this node is the sole reader noted by CurrentLocalValues; it does
    // not mean write protection.
    if (typeid(*own) == typeid(MatrixImp) && static_cast<MatrixImp*>(own)->ReadOnlyBy(this))
      static_cast<MatrixImp*>(own)->SetDataForNode(v);
    else
      matrix->SetData(v);
  };
  if (!mFrames) return 0;
  int count = 0;
  {
    // The block gives this read iterator back before an edit iterator on the same list is asked
    // for.
    ScopedIterator it(mFrames, IteratorType::Read);
    count = it ? it->GetCount() : 0;
  }
  if (count == 0) {
    // The Ref holds the new Matrix until the list has it, so a failed Append lets it go. Any frame
    // number then reaches it, since everything modulo 1 is 0.
    Ref<Matrix> first(static_cast<Matrix*>(mCore->Create(Kind::Matrix, 0)));
    if (!first) return 0;
    ScopedIterator it(mFrames, IteratorType::Edit);
    if (!it || it->Append(static_cast<Element*>(first.get())) != 0) return 0;
    count = 1;
  }
  ScopedIterator it(mFrames, IteratorType::Read);
  if (!it) return 0;
  bool wrote = false;
  // One transform goes into all frames, which removes any movement stored in them. Entries that
  // are not matrices are passed over.
  if (frame == -1) {
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* matrix = KindCastAs<Matrix>(static_cast<Element*>(it->GetCurrent()))) {
        write(matrix, values);
        wrote = true;
      }
  } else {
    it->Seek(ResolveFrame(frame, it->GetCount()));
    if (auto* matrix = KindCastAs<Matrix>(static_cast<Element*>(it->GetCurrent()))) {
      write(matrix, values);
      wrote = true;
    }
  }
  if (wrote) {
    // Makes the next refresh recompute the node and its largest scale. It is set even when the
    // frame written is not the current one, which costs one recompute.
    mScaleStale = 1;
    MarkChanged();
  }
  return 0;
}

float NodeImp::GetLocalPositionX(int frame) {
  float m[16];
  GetLocalMatrix(m, frame);
  return m[12];
}

float NodeImp::GetLocalPositionY(int frame) {
  float m[16];
  GetLocalMatrix(m, frame);
  return m[13];
}

float NodeImp::GetLocalPositionZ(int frame) {
  float m[16];
  GetLocalMatrix(m, frame);
  return m[14];
}

Vector3* NodeImp::GetLocalPosition(Vector3* out, int frame) {
  float m[16];
  GetLocalMatrix(m, frame);
  if (out) *out = {m[12], m[13], m[14]};
  return out;
}

// Reads, changes and writes back a whole matrix. With frame -1 that means reading the current
// frame and writing all of them: if the current one is at (5, 6, 7), setting X to 1 puts (1, 6, 7)
// and the current frame's rotation and scale into every frame. The other single-value local
// setters behave alike.
int NodeImp::SetLocalPositionX(int frame, float value) {
  float m[16];
  GetLocalMatrix(m, frame);
  m[12] = value;
  return SetLocalMatrix(frame, m);
}

int NodeImp::SetLocalPositionY(int frame, float value) {
  float m[16];
  GetLocalMatrix(m, frame);
  m[13] = value;
  return SetLocalMatrix(frame, m);
}

int NodeImp::SetLocalPositionZ(int frame, float value) {
  float m[16];
  GetLocalMatrix(m, frame);
  m[14] = value;
  return SetLocalMatrix(frame, m);
}

int NodeImp::SetLocalPosition(int frame, float x, float y, float z) {
  float m[16];
  GetLocalMatrix(m, frame);
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return SetLocalMatrix(frame, m);
}

// GetLocalRotation returns the pointer it is given, here &r, so the result can be used without a
// null test. The other single-axis getters rely on the same.
float NodeImp::GetLocalRotationX(int frame) {
  Vector3 r;
  return GetLocalRotation(&r, frame)->x;
}

float NodeImp::GetLocalRotationY(int frame) {
  Vector3 r;
  return GetLocalRotation(&r, frame)->y;
}

float NodeImp::GetLocalRotationZ(int frame) {
  Vector3 r;
  return GetLocalRotation(&r, frame)->z;
}

Vector3* NodeImp::GetLocalRotation(Vector3* out, int frame) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 angles = EulerOf(m);
  if (out) *out = {Degrees(angles.x), Degrees(angles.y), Degrees(angles.z)};
  return out;
}

// The two other angles are taken from the matrix in radians, not from the getters, which answer
// degrees. Starting from a copy of m keeps the translation.
int NodeImp::SetLocalRotationX(int frame, float radians) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 angles = EulerOf(m);
  Matrix4x4 r = ToMatrix(m);
  EulerToMatrix(radians, angles.y, angles.z, r);
  return SetLocalMatrix(frame, r.m);
}

int NodeImp::SetLocalRotationY(int frame, float radians) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 angles = EulerOf(m);
  Matrix4x4 r = ToMatrix(m);
  EulerToMatrix(angles.x, radians, angles.z, r);
  return SetLocalMatrix(frame, r.m);
}

int NodeImp::SetLocalRotationZ(int frame, float radians) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 angles = EulerOf(m);
  Matrix4x4 r = ToMatrix(m);
  EulerToMatrix(angles.x, angles.y, radians, r);
  return SetLocalMatrix(frame, r.m);
}

// Needs no decomposition, since all three angles are replaced in one go.
int NodeImp::SetLocalRotation(int frame, float x, float y, float z) {
  float m[16];
  GetLocalMatrix(m, frame);
  Matrix4x4 r = ToMatrix(m);
  EulerToMatrix(x, y, z, r);
  return SetLocalMatrix(frame, r.m);
}

float NodeImp::GetLocalScaleX(int frame) {
  Vector3 s;
  return GetLocalScale(&s, frame)->x;
}

float NodeImp::GetLocalScaleY(int frame) {
  Vector3 s;
  return GetLocalScale(&s, frame)->y;
}

float NodeImp::GetLocalScaleZ(int frame) {
  Vector3 s;
  return GetLocalScale(&s, frame)->z;
}

// Lengths are never negative, so an axis mirrored by a negative scale answers a positive number
// here.
Vector3* NodeImp::GetLocalScale(Vector3* out, int frame) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 s;
  NodeAxisScales(m, &s.x, &s.y, &s.z);
  if (out) *out = s;
  return out;
}

// Passing the measured lengths for the other two axes gives them a factor of 1, so only the X row
// changes.
int NodeImp::SetLocalScaleX(int frame, float value) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 s;
  NodeAxisScales(m, &s.x, &s.y, &s.z);
  ScaleMatrixAxes(value, s.y, s.z, m);
  SetLocalMatrix(frame, m);
  mScaleStale = 1;
  return 0;
}

int NodeImp::SetLocalScaleY(int frame, float value) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 s;
  NodeAxisScales(m, &s.x, &s.y, &s.z);
  ScaleMatrixAxes(s.x, value, s.z, m);
  SetLocalMatrix(frame, m);
  mScaleStale = 1;
  return 0;
}

int NodeImp::SetLocalScaleZ(int frame, float value) {
  float m[16];
  GetLocalMatrix(m, frame);
  Vector3 s;
  NodeAxisScales(m, &s.x, &s.y, &s.z);
  ScaleMatrixAxes(s.x, s.y, value, m);
  SetLocalMatrix(frame, m);
  mScaleStale = 1;
  return 0;
}

int NodeImp::SetLocalScale(int frame, float x, float y, float z) {
  float m[16];
  GetLocalMatrix(m, frame);
  ScaleMatrixAxes(x, y, z, m);
  SetLocalMatrix(frame, m);
  mScaleStale = 1;
  return 0;
}

// ---- World transform ------------------------------------------------------

Vector3* NodeImp::GetWorldPosition(Vector3* out) {
  if (out) *out = {mWorld[12], mWorld[13], mWorld[14]};
  return out;
}

// The world setters end here: they change a copy of mWorld, which becomes the local transform of
// every frame. A local change that no walk has picked up yet is missing from mWorld and would be
// overwritten, so call UpdateWorldMatrix between a local and a world setter.
int NodeImp::ApplyWorld(const Matrix4x4& m) { return SetWorldMatrix(-1, m.m, 1); }

int NodeImp::SetWorldPositionX(float value) {
  Matrix4x4 m = ToMatrix(mWorld);
  m.m[12] = value;
  return ApplyWorld(m);
}

int NodeImp::SetWorldPositionY(float value) {
  Matrix4x4 m = ToMatrix(mWorld);
  m.m[13] = value;
  return ApplyWorld(m);
}

int NodeImp::SetWorldPositionZ(float value) {
  Matrix4x4 m = ToMatrix(mWorld);
  m.m[14] = value;
  return ApplyWorld(m);
}

// Sets the three coordinates in one go and so walks the subtree once, where three single setters
// would walk it three times.
int NodeImp::SetWorldPosition(float x, float y, float z) {
  Matrix4x4 m = ToMatrix(mWorld);
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return ApplyWorld(m);
}

float NodeImp::GetWorldRotationX() {
  Vector3 r;
  return GetWorldRotation(&r)->x;
}

float NodeImp::GetWorldRotationY() {
  Vector3 r;
  return GetWorldRotation(&r)->y;
}

float NodeImp::GetWorldRotationZ() {
  Vector3 r;
  return GetWorldRotation(&r)->z;
}

Vector3* NodeImp::GetWorldRotation(Vector3* out) {
  Vector3 angles = EulerOf(mWorld);
  if (out) *out = {Degrees(angles.x), Degrees(angles.y), Degrees(angles.z)};
  return out;
}

// Takes the world angles apart in radians, swaps in the new one and rebuilds the rotation over a
// copy, so the world position stays.
int NodeImp::SetWorldRotationX(float radians) {
  Vector3 angles = EulerOf(mWorld);
  Axis(angles, 0) = radians;
  Matrix4x4 m = ToMatrix(mWorld);
  EulerToMatrix(angles.x, angles.y, angles.z, m);
  return ApplyWorld(m);
}

int NodeImp::SetWorldRotationY(float radians) {
  Vector3 angles = EulerOf(mWorld);
  Axis(angles, 1) = radians;
  Matrix4x4 m = ToMatrix(mWorld);
  EulerToMatrix(angles.x, angles.y, angles.z, m);
  return ApplyWorld(m);
}

int NodeImp::SetWorldRotationZ(float radians) {
  Vector3 angles = EulerOf(mWorld);
  Axis(angles, 2) = radians;
  Matrix4x4 m = ToMatrix(mWorld);
  EulerToMatrix(angles.x, angles.y, angles.z, m);
  return ApplyWorld(m);
}

int NodeImp::SetWorldRotation(float x, float y, float z) {
  Matrix4x4 m = ToMatrix(mWorld);
  EulerToMatrix(x, y, z, m);
  return ApplyWorld(m);
}

float NodeImp::GetWorldScaleX() {
  Vector3 s;
  return GetWorldScale(&s)->x;
}

float NodeImp::GetWorldScaleY() {
  Vector3 s;
  return GetWorldScale(&s)->y;
}

float NodeImp::GetWorldScaleZ() {
  Vector3 s;
  return GetWorldScale(&s)->z;
}

// Measured from the cached matrix on each call, unlike GetMaxWorldScale, which answers a stored
// number.
Vector3* NodeImp::GetWorldScale(Vector3* out) {
  Vector3 s;
  NodeAxisScales(mWorld, &s.x, &s.y, &s.z);
  if (out) *out = s;
  return out;
}

int NodeImp::SetWorldScaleX(float value) {
  Matrix4x4 m = ToMatrix(mWorld);
  Vector3 s;
  NodeAxisScales(m.m, &s.x, &s.y, &s.z);
  ScaleMatrixAxes(value, s.y, s.z, m.m);
  return ApplyWorld(m);
}

int NodeImp::SetWorldScaleY(float value) {
  Matrix4x4 m = ToMatrix(mWorld);
  Vector3 s;
  NodeAxisScales(m.m, &s.x, &s.y, &s.z);
  ScaleMatrixAxes(s.x, value, s.z, m.m);
  return ApplyWorld(m);
}

int NodeImp::SetWorldScaleZ(float value) {
  Matrix4x4 m = ToMatrix(mWorld);
  Vector3 s;
  NodeAxisScales(m.m, &s.x, &s.y, &s.z);
  ScaleMatrixAxes(s.x, s.y, value, m.m);
  return ApplyWorld(m);
}

int NodeImp::SetWorldScale(float x, float y, float z) {
  Matrix4x4 m = ToMatrix(mWorld);
  ScaleMatrixAxes(x, y, z, m.m);
  return ApplyWorld(m);
}

int NodeImp::GetWorldMatrix(float* out) {
  if (out) std::memcpy(out, mWorld, sizeof(mWorld));
  return 0;
}

// With toLocal set, the cached matrix is not written directly: the walk at the end derives it from
// the frames. If frame is not the one currently shown, the node therefore does not move to values
// yet.
int NodeImp::SetWorldMatrix(int frame, const float* values, int toLocal) {
  if (!values) return 0;
  if (!toLocal) return SetWorldMatrixData(values);
  Matrix4x4 local = ToMatrix(values);
  if (mParent) {
    // world = local x parent, so local = world x inverse(parent). An unrotated, unscaled parent at
    // x = 10 and a wanted world x of 12 give a local x of 2. The inversion works on a copy because
    // the parent's cached matrix must stay intact.
    Matrix4x4 inverse = ToMatrix(mParent->GetWorldMatrixData());
    MatrixInvertAffine(inverse);
    MatrixMultiplyInPlace(local, inverse);
  }
  SetLocalMatrix(frame, local.m);
  return UpdateWorldMatrix();
}

void NodeImp::TakeListViews(uint64_t generation) {
  // The views are raw pointers into the containers' arrays. They may be used only while no
  // container array has changed since they were taken and the node still has the same two lists.
  if (mViewGeneration == generation && mFramesViewed == mFrames && mChildrenViewed == mChildren) return;
  mViewGeneration = generation;
  mFramesViewed = mFrames;
  mChildrenViewed = mChildren;
  ElementContainerImp* frames = ElementContainerImpOf(mFrames);
  ElementContainerImp* children = ElementContainerImpOf(mChildren);
  // Both lists must give their arrays. If only the first does, its block may be filled in already,
  // but mListViews stays false and nothing reads it.
  mListViews = frames && children && frames->PeekArray(&mFrameBlock, &mFrameBlockCount) &&
               children->PeekArray(&mChildBlock, &mChildBlockCount);
  if (!mListViews) mViewGeneration = 0;  // read through iterators, and try again next time
}

// Returns a borrowed pointer, not a copy, because RefreshWorldMatrix compares the address as well
// as the values. The override copy wins over the frames, as in GetLocalMatrix.
const float* NodeImp::CurrentLocalValues() {
  if (mFrameOverride && mOverrideCopy) return mOverrideCopy;
  // The fallback is a constant with a fixed address, so a node without frames does not look
  // changed on each walk.
  const float* values = kIdentity;
  auto resolve = [&](void** frames, int count) {
    if (!frames || count <= 0) return;
    auto* element = static_cast<Element*>(frames[ResolveFrame(-1, count)]);
    if (element && typeid(*element) == typeid(MatrixImp)) {
      auto* matrix = static_cast<MatrixImp*>(element);
      // Notes who reads the Matrix, so that SetLocalMatrix can tell one used by this node alone
      // from one shared with clones.
      matrix->NoteReader(this);
      values = matrix->ReadData();
    } else if (auto* matrix = KindCastAs<Matrix>(element)) {
      values = matrix->ReadData();
    }
  };
  if (mListViews)
    resolve(mFrameBlock, mFrameBlockCount);
  else
    WithEntries(mFrames, resolve);
  return values;
}

// Recomputes the world matrix if one of its inputs changed. Returns whether the node was on the
// changed list, which the walk adds up for DropVisited. The parent must have been refreshed
// before.
bool NodeImp::RefreshWorldMatrix(bool every, SceneGraph* displayed) {
  const bool unlisted = mSlots.listed.load(std::memory_order_relaxed) != 0;
  // Cleared before the inputs are read, so a change that comes later lists the node again. Nodes
  // that were not listed are not written to.
  if (unlisted) mSlots.listed.store(0, std::memory_order_relaxed);
  // An Animation can move on to another frame without a call on this node, so animated nodes are
  // listed separately for partial walks to visit.
  if (mAnimation && mSlots.animatedSlot < 0) WorldChanges::ListAnimated(this, mCore, &mSlots);
  // The address tells of a switch to another frame, the 16 values of a Matrix edited in place;
  // both are compared below.
  const float* local = CurrentLocalValues();
  NodeImp* parent = mParent ? NodeImpOf(mParent) : nullptr;
  const uint64_t parentStamp = parent ? parent->mWorldStamp : 0;
  // Another kind of parent tells nothing of its changes: always follow it.
  const bool changed = every || mWorldStale || mScaleStale || (mParent && !parent) ||
                       parentStamp != mParentStampUsed || local != mLocalSource ||
                       std::memcmp(local, mLocalUsed, sizeof(mLocalUsed)) != 0;
  // An unchanged node may still owe a comparison from an earlier walk that had no displayed scene.
  if (!changed) {
    if (mLastSeenBehind && displayed) CompareLastSeen(displayed);
    return unlisted;
  }
  if (mParent)
    MultiplyWorld(local, mParent->GetWorldMatrixData(), mWorld);
  else
    std::memcpy(mWorld, local, sizeof(mWorld));
  // Remembers the inputs just used; the next refresh compares against them.
  std::memcpy(mLocalUsed, local, sizeof(mLocalUsed));
  mLocalSource = local;
  mParentStampUsed = parentStamp;
  mWorldStale = 0;
  // The children stored the old number in mParentStampUsed, so the mismatch makes them recompute
  // when the walk reaches them.
  ++mWorldStamp;
  if (mScaleStale) {
    mScaleStale = 0;
    // Measures mWorld, so it has to follow the multiplication above.
    Refresh(0);
  }
  if (displayed)
    CompareLastSeen(displayed);
  else
    mLastSeenBehind = 1;  // the next walk with a displayed scene catches up
  return unlisted;
}

// Asks an idle scene to redraw when position or diagonal moved far enough: from 1.0 to 1.001 does,
// from 1.0 to 1.00005 does not. If a redraw is already pending, only the remembered values are
// brought up to date.
void NodeImp::CompareLastSeen(SceneGraph* displayed) {
  if (displayed->GetRedrawCount() == 0)
    for (int i = 0; i < 6; ++i)
      if (std::fabs(mWorld[kWatchedElements[i]] - mLastSeen[i]) > kRedrawThreshold) displayed->RequestRedraw(1, 0);
  // Updated whether or not a redraw was asked for, so the next comparison is against this walk and
  // not against the last picture.
  for (int i = 0; i < 6; ++i) mLastSeen[i] = mWorld[kWatchedElements[i]];
  mLastSeenBehind = 0;
}

int NodeImp::UpdateWorldMatrix() { return WalkWorldMatrices(false, ShownScene()); }

// Recomputes all the engine's own nodes in the subtree even when none of their inputs changed.
int NodeImp::UpdateWorldMatrixFully() { return WalkWorldMatrices(true, ShownScene()); }

// Takes the displayed scene from the caller and so saves the lookup. Null is allowed: the
// comparison is then put off through mLastSeenBehind.
int NodeImp::UpdateWorldMatrixFor(SceneGraph* displayed) { return WalkWorldMatrices(false, displayed); }

SceneGraph* NodeImp::ShownScene() { return KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph)); }

// Updates this subtree in one of two ways: a whole walk over all its nodes, or a partial one that
// starts at the listed and animated nodes. The partial one is used only while it is cheaper and
// nothing can have changed without being listed.
int NodeImp::WalkWorldMatrices(bool every, SceneGraph* displayed) {
  // Read before any list is peeked at: a change made during the walk
  // outdates what the walk keeps.
  const uint64_t generation = ContainerArrayGeneration();
  std::vector<NodeImp*>& changed = tChangedNodes;
  std::vector<NodeImp*>& animated = tAnimatedNodes;
  // A walk inside another one (a foreign node's own update) works on the
  // lists from scratch: those the outer walk took stay with it.
  const bool nested = !changed.empty() || !animated.empty();
  std::vector<NodeImp*> nestedChanged, nestedAnimated;
  std::vector<NodeImp*>& dirty = nested ? nestedChanged : changed;
  std::vector<NodeImp*>& moving = nested ? nestedAnimated : animated;
  // More handed-out matrices than this share of the subtree's nodes are
  // read by a whole walk rather than compared first. The lists are taken
  // only when this walk would read them.
  NodeImp* parent = mParent ? NodeImpOf(mParent) : nullptr;
  // A partial walk would miss changes in these cases: a full update is asked for, the displayed
  // scene is another one, nodes of another kind were seen, or this node's own parent has changed
  // since it was last used.
  bool whole = every || displayed != mWholeDisplayed || mWholeSawForeign ||
               (mParent && (!parent || parent->mWorldStamp != mParentStampUsed));
  const uint64_t epoch =
      WorldChanges::TakeCoreChanges(mCore, mWholeCount / kHandedOutShare, mWholeEpoch,
                                    kListedFloor + mWholeCount / kListedShare, mWholeCount, &dirty, &moving,
                                    &whole, displayed != nullptr);
  // Read after the call, because TakeCoreChanges may itself decide on a whole walk by setting the
  // flag.
  const bool tookLists = !whole;
  // The listed and animated nodes inside this subtree, found by their
  // parents; looking costs no more than the whole walk would.
  size_t steps = 0;
  size_t inside = 0;
  if (!whole) {
    for (std::vector<NodeImp*>* list : {&dirty, &moving}) {
      for (NodeImp* node : *list) {
        // Packs the nodes to keep at the front of the same list. inside never passes the position
        // being read, so no unread entry is overwritten.
        if (node->IsUnder(this, &steps)) (*list)[inside++] = node;
        if (steps > mWholeCount) break;
      }
      list->resize(inside);
      inside = 0;
    }
    // The loop above may have stopped early and left a list incomplete, which does no harm because
    // a whole walk does not read the lists.
    whole = steps > mWholeCount;
  }
  size_t unlisted = 0;
  if (whole) {
    bool foreign = false;
    const size_t count = WalkSubtree(every, displayed, generation, &foreign, &unlisted);
    // Stored after whole walks only, so partial walks keep measuring against the last complete
    // one. The epoch was taken before the walk, which leaves changes made during it for the next
    // time.
    mWholeEpoch = epoch;
    mWholeDisplayed = displayed;
    mWholeSawForeign = foreign ? 1 : 0;
    mWholeCount = count;
  } else {
    // Parents first is not needed: a node refreshed before its parent is
    // refreshed again in the parent's subtree, which sees the new stamp.
    bool foreign = false;
    // Each entry brings its whole subtree along, because the nodes below must follow it. One
    // reached a second time is found unchanged unless its parent has moved since.
    for (std::vector<NodeImp*>* list : {&dirty, &moving})
      for (NodeImp* node : *list) node->WalkSubtree(false, displayed, generation, &foreign, &unlisted);
    // Makes the following walk a whole one, and that sets the flag afresh.
    if (foreign) mWholeSawForeign = 1;
  }
  // Both lists must end empty: the next walk takes leftovers as a sign that it runs inside another
  // one. Their memory is kept.
  dirty.clear();
  moving.clear();
  WorldChanges::DropVisited(mCore, unlisted, tookLists);
  return 0;
}

// Counts the nodes looked at, both ends included, and adds them to steps across calls. A node four
// levels below ancestor costs 5, ancestor itself 1.
bool NodeImp::IsUnder(Node* ancestor, size_t* steps) {
  for (Node* node = this; node; node = node->GetParent()) {
    ++*steps;
    if (node == ancestor) return true;
  }
  return false;
}

size_t NodeImp::WalkSubtree(bool every, SceneGraph* displayed, uint64_t generation, bool* foreign,
                            size_t* unlisted) {
  // Depth first from this node, parents before children, children in list
  // order; an explicit stack keeps deep trees off the call stack.
  std::vector<Element*>& pending = tPendingNodes;
  // Entries below base belong to an outer walk on this thread, so the loop stops there and not at
  // an empty stack.
  const size_t base = pending.size();
  size_t visited = 0;
  pending.push_back(static_cast<Element*>(static_cast<Node*>(this)));
  while (pending.size() > base) {
    Element* next = pending.back();
    pending.pop_back();
    ++visited;
    // The next node lies elsewhere in memory: ask for it while this one is
    // refreshed.
    if (pending.size() > base) __builtin_prefetch(pending.back());
    NodeImp* node = NodeImpOf(next);
    if (!node) {
      // Another kind of node updates its own subtree.
      *foreign = true;
      if (auto* other = KindCastAs<Node>(next)) other->UpdateWorldMatrix();
      continue;
    }
    // Must come before the refresh, which reads the frames through these views when they are
    // valid.
    node->TakeListViews(generation);
    if (node->RefreshWorldMatrix(every, displayed)) ++*unlisted;
    auto push = [&](void** children, int count) {
      if (!children) return;
      // Pushed in reverse because the last entry is taken first: children A, B, C go on as C, B,
      // A, and A with all its descendants is done before B.
      for (int i = count - 1; i >= 0; --i)
        if (children[i]) pending.push_back(static_cast<Element*>(children[i]));
    };
    if (node->mListViews)
      push(node->mChildBlock, node->mChildBlockCount);
    else
      WithEntries(node->mChildren, push);
  }
  return visited;
}

int NodeImp::UpdateAttachedElements() {
  // A snapshot: navigating may change what the node carries.
  std::vector<Ref<Element>> attached;
  {
    ScopedIterator it(mElements, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd(); it->Next())
        if (auto* element = static_cast<Element*>(it->GetCurrent())) attached.emplace_back(element);
  }
  // The counted references keep an element alive even if an earlier one in the snapshot detaches
  // it. Attachment 1 of a mesh is its walking physics.
  for (const Ref<Element>& element : attached) {
    if (auto* mesh = KindCastAs<Mesh>(element.get())) {
      if (auto* physics = KindCastAs<Physics>(mesh->GetAttachment(1))) physics->SyncFromNode();
    } else if (auto* camera = KindCastAs<Camera>(element.get())) {
      camera->Navigate(0);
    }
  }
  return 0;
}

int NodeImp::Refresh(int which) {
  if (which != 0) return 0;
  float s[3];
  NodeAxisScales(mWorld, &s[0], &s[1], &s[2]);
  // World row lengths of 1, 3 and 2 store 3. fmax passes over a NaN when the other value is a
  // number.
  mMaxWorldScale = std::fmax(s[0], std::fmax(s[1], s[2]));
  return 0;
}

// ---- Match and Clone --------------------------------------------------------

int NodeImp::Match(Node* target, int durationMs) {
  // Copies the current local matrix into the override, so that the movement writes to the copy and
  // leaves the stored frames as they are. This stays on even when no manager is found.
  SetFrameOverride(1);
  auto* manager = KindCastAs<InterpolationManager>(mCore->GetInstance(Kind::InterpolationManager));
  if (!manager) return 0;
  // The engine's manager finds this node's record at once; another one is
  // asked through its list.
  InterpolationManagerImp* tracking = InterpolationManagerImpOf(manager);
  Ref<InformationProbe> record(tracking ? tracking->RecordOf(this) : nullptr);
  if (!tracking) {
    Iterator* it = manager->GetEntries(IteratorType::Read);
    if (it) {
      for (it->First(); !it->IsEnd(); it->Next()) {
        auto* probe = KindCastAs<InformationProbe>(static_cast<Element*>(it->GetCurrent()));
        // Slot 0 of a record holds the moving node as a plain integer, so the pointers are
        // compared as Element pointers, the form in which they were stored.
        if (probe && probe->GetFunctionCount() > 0 &&
            reinterpret_cast<Element*>(probe->GetFunction(0)) == static_cast<Element*>(this)) {
          record = Ref<InformationProbe>(probe);
          break;
        }
      }
      manager->ReleaseEntries(&it);
    }
  }
  const bool isNew = !record;
  if (isNew) {
    record = Ref<InformationProbe>(static_cast<InformationProbe*>(mCore->Create(Kind::InformationProbe, 0)));
    if (!record) return 0;
    Iterator* it = manager->GetEntries(IteratorType::Edit);
    if (!it) return 0;
    // The result is checked only after the iterator has been given back, so a failed append does
    // not leave the list open.
    int appended = it->Append(static_cast<Element*>(record.get()));
    manager->ReleaseEntries(&it);
    if (appended != 0) return 0;
  } else {
    if (tracking) tracking->Untrack(record.get());
    // A node has one record, reused by a new Match. The references it took for the earlier
    // movement are given back before new ones are stored below.
    InterpolationManagerImp::ReleaseRecordNodes(record.get());
  }
  record->SetIntegerCount(3);
  record->SetInteger(0, 0);
  record->SetInteger(1, durationMs);
  record->SetInteger(2, 0);
  if (isNew) {
    ScopedIterator it(mElements, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd(); it->Next())
        if (auto* camera = KindCastAs<Camera>(static_cast<Element*>(it->GetCurrent())))
          camera->SetCameraMovableValue(1);
    SetFrameOverride(1);
  }
  record->SetFunctionCount(2);
  // The record stores bare integers and counts nothing itself, so the references on both nodes are
  // taken by hand. ReleaseRecordNodes returns them.
  AddRef();
  record->SetFunction(0, reinterpret_cast<intptr_t>(static_cast<Element*>(this)));
  if (target) {
    target->AddRef();
    record->SetFunction(1, reinterpret_cast<intptr_t>(static_cast<Element*>(target)));
  }
  record->SetMatrixCount(1);
  // The start pose, copied now. It is the world matrix of the last walk.
  record->SetMatrix(0, ToMatrix(mWorld));
  // Tracked last, once the record is filled in.
  if (tracking) tracking->Track(record.get());
  return 0;
}

Node* NodeImp::Clone(Node* parent) {
  auto* clone = static_cast<Node*>(mCore->Create(Kind::Node, 0));
  if (!clone) return nullptr;
  NodeImp* imp = NodeImpOf(clone);
  clone->SetParent(parent);
  clone->SetLinkedElement(this);
  SetLinkedElement(clone);
  if (imp) {
    // The frame has to be set before the lock is copied: SetCurrentFrame does nothing on a locked
    // node.
    imp->SetCurrentFrame(GetCurrentFrame());
    imp->SetVisible(GetVisible());
    imp->SetEnabled(GetEnabled());
    imp->SetLocked(GetLocked());
    imp->SetFrameOverride(GetFrameOverride());
    imp->SetName(GetName());
  }
  ScopedIterator source(mFrames, IteratorType::Read);
  if (source && imp && imp->mFrames) {
    ScopedIterator frames(imp->mFrames, IteratorType::Edit);
    if (frames)
      for (source->First(); !source->IsEnd(); source->Next()) {
        auto* matrix = KindCastAs<Matrix>(static_cast<Element*>(source->GetCurrent()));
        if (!matrix) continue;
        if (parent) {
          // The same Matrix now serves both nodes, so a later write through either of them moves
          // both.
          frames->Append(static_cast<Element*>(matrix));
        } else if (Ref<Matrix> copy{matrix->Clone()}) {
          // Held while it is appended: a copy the frames could not take goes.
          frames->Append(static_cast<Element*>(copy.get()));
        }
      }
  }
  // The frames were appended to mFrames directly, not through GetFrames, which would have listed
  // the clone.
  if (imp) imp->MarkChanged();
  return clone;
}

int NodeImp::SetAnimation(Animation* animation) {
  // Enters the node in the animated list or takes it out, so that partial walks visit it as long
  // as an Animation chooses its frame.
  WorldChanges::SetAnimated(this, mCore, &mSlots, animation != nullptr);
  AssignCounted(mAnimation, animation);
  MarkChanged();
  return 0;
}

int NodeImp::GetLinkedElement(Element** out) {
  if (out) *out = mLinkedElement;
  return 1;
}

int NodeImp::SetLinkedElement(Element* element) {
  mLinkedElement = element;
  return 1;
}

// ---- Keyed elements -----------------------------------------------------------

bool NodeImp::EnsureKeyedContainers() {
  // The two lists are made on first use and run in parallel: the key at position i belongs to the
  // value at position i. A lookup creates them too.
  if (!mKeyedValues) {
    mKeyedValues = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    if (!mKeyedValues) return false;
    mKeyedValues->AddRef();
  }
  if (!mKeys) {
    mKeys = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    if (!mKeys) return false;
    mKeys->AddRef();
    // The keys are plain numbers, not elements, so the list is switched to that mode before the
    // first one goes in.
    mKeys->SetEntryMode(EntryMode::PlainIndex);
  }
  return true;
}

int NodeImp::GetKeyedElement(int key, Element** out) {
  if (!EnsureKeyedContainers()) return 1;
  ScopedIterator keys(mKeys, IteratorType::Read);
  if (!keys) return 1;
  for (keys->First(); !keys->IsEnd(); keys->Next()) {
    if (PlainValue(keys->GetCurrent()) != key) continue;
    // The position carries over from one list to the other: with keys 7 and 12, key 12 is found at
    // 1 and the second value is its element.
    int position = keys->GetPosition();
    ScopedIterator values(mKeyedValues, IteratorType::Read);
    if (!values) return 1;
    if (values->Seek(position) == 0 && !values->IsEnd() && out)
      *out = static_cast<Element*>(values->GetCurrent());
    return 0;
  }
  return 0;
}

int NodeImp::SetKeyedElement(int key, Element* element) {
  if (!EnsureKeyedContainers()) return 1;
  int position = -1;
  {
    ScopedIterator keys(mKeys, IteratorType::Read);
    if (!keys) return 1;
    for (keys->First(); !keys->IsEnd(); keys->Next())
      if (PlainValue(keys->GetCurrent()) == key) {
        position = keys->GetPosition();
        break;
      }
  }
  ScopedIterator values(mKeyedValues, IteratorType::Edit);
  if (!values) return 1;
  if (position >= 0) {
    values->Seek(position);
    // The new element goes in where the old one was taken out, which keeps the later pairs
    // aligned.
    if (!values->IsEnd()) values->RemoveCurrent();
    return values->Insert(element) == 0 ? 0 : 1;
  }
  // For an unknown key both halves of the pair go to the end of their lists, key first.
  ScopedIterator keys(mKeys, IteratorType::Edit);
  if (!keys) return 1;
  if (keys->Append(PlainContent(key)) != 0) return 1;
  return values->Append(element) == 0 ? 0 : 1;
}

// ---- External content -------------------------------------------------------

const char* NodeImp::GetExternalResourcePath() { return mExternalPath ? mExternalPath->GetText() : nullptr; }

int NodeImp::SetExternalResourcePath(const char* path) {
  int result = AssignString(mCore, &mExternalPath, path);
  mExternalStatus = 4;
  auto* container = KindCastAs<ModuleContainer>(mCore->GetInstance(Kind::ModuleContainer));
  if (!container) return result;
  if (path && *path) {
    auto* downloads = KindCastAs<DownloadModule>(container->FindModule(Kind::DownloadModule));
    if (!downloads) return result;
    // Set before the request, so that a status stored by the module during a successful call is
    // not overwritten afterwards.
    mExternalStatus = 1;
    if (downloads->RequestContent(this) != 0) mExternalStatus = 2;
  } else if (auto* messages = KindCastAs<MessageModule>(container->FindModule(Kind::MessageModule))) {
    // The node travels as an integer holding its Element pointer; no reference is taken for the
    // message here.
    messages->SendMessage(kUnloadExternalResourceMessage, reinterpret_cast<uintptr_t>(static_cast<Element*>(this)),
                          0);
  }
  return result;
}

int NodeImp::SetExternalResourceStatus(int status) {
  mExternalStatus = status;
  return 0;
}

int NodeImp::SetExternalResourceInstanceFlags(int flags) {
  mExternalInstanceFlags = flags;
  return 0;
}

int NodeImp::SetTransformChanged(int flag) {
  // Only the low byte is kept: 1 stays 1, but 256 is stored as 0.
  mTransformChanged = static_cast<uint8_t>(flag);
  return 0;
}

// ---- Animatable ---------------------------------------------------------------

Iterator* NodeImp::GetFrames(int mode) {
  if (mode != IteratorType::Read) MarkChanged();
  return mFrames ? mFrames->GetIterator(mode) : nullptr;
}

int NodeImp::ReleaseFrames(Iterator** iterator) {
  if (mFrames && iterator) mFrames->ReleaseIterator(iterator);
  return 0;
}

// Fetches the frame from the Animation and remembers it. A locked node skips the fetch and so
// stays at the frame it had last.
int NodeImp::GetCurrentFrame() {
  if (!mLocked && mAnimation) mCurrentFrame = mAnimation->GetFrame();
  return mCurrentFrame;
}

int NodeImp::SetCurrentFrame(int frame) {
  if (mLocked) return 0;
  mCurrentFrame = frame;
  // Without this the next GetCurrentFrame would fetch the Animation's old frame and undo the call.
  // Other nodes driven by the same Animation move along.
  if (mAnimation) mAnimation->SetFrame(frame);
  MarkChanged();
  return 0;
}

int NodeImp::SetVisible(int flag) {
  mVisible = flag != 0;
  return 0;
}

int NodeImp::SetEnabled(int flag) {
  mEnabled = flag != 0;
  return 0;
}

int NodeImp::SetLocked(int flag) {
  mLocked = flag != 0;
  // The lock decides whether the Animation's frame counts, so it can change the local matrix.
  // Visible and enabled cannot, and do not list the node.
  MarkChanged();
  return 0;
}

int NodeImp::SetFrameOverride(int flag) {
  const bool on = flag != 0;
  // Switching on twice does nothing, so a pose already written to the copy is not replaced by the
  // stored frame.
  if (on == (mFrameOverride != 0)) return 0;
  if (on) {
    float local[16];
    // Taken while the flag is still off, so this reads the stored frame and the node does not jump
    // when the override starts. If the allocation below fails, reads keep using the frames and
    // writes are ignored.
    GetLocalMatrix(local, -1);
    if (!mOverrideCopy) mOverrideCopy = static_cast<float*>(std::malloc(16 * sizeof(float)));
    if (mOverrideCopy) std::memcpy(mOverrideCopy, local, sizeof(local));
  } else {
    std::free(mOverrideCopy);
    mOverrideCopy = nullptr;
  }
  mFrameOverride = on ? 1 : 0;
  MarkChanged();
  return 0;
}

// ---- Name -----------------------------------------------------------------------

const char* NodeImp::GetName() { return mName ? mName->GetText() : nullptr; }

int NodeImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

// ---- Crunch ---------------------------------------------------------------------

int NodeImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  switch (pass) {
    case 5:
      // Downloaded content is never saved as part of the scene.
      if (graph && GetExternalResourcePath()) {
        // Counted copies, because RemoveNodeTree changes the child list being read.
        std::vector<Ref<Node>> children;
        {
          ScopedIterator it(mChildren, IteratorType::Read);
          if (it)
            for (it->First(); !it->IsEnd(); it->Next())
              if (auto* child = KindCastAs<Node>(static_cast<Element*>(it->GetCurrent()))) children.emplace_back(child);
        }
        for (const Ref<Node>& child : children) graph->RemoveNodeTree(child.get());
        mExternalStatus = 0;
      }
      return 0;
    case 1: {
      if (!graph) return 0;
      Node* root = graph->GetSceneRoot();
      // A node without a parent is hung below the scene root before the child lists are
      // registered, so that it can be reached from there.
      if (!mParent && root != this && root) SetParent(root);
      graph->RegisterContainerEntries(mChildren, 0);
      graph->RegisterContainerEntries(mFrames, 1);
      if (mOverrideCopy) {
        auto* matrix = static_cast<Matrix*>(mCore->Create(Kind::Matrix, 0));
        if (matrix) {
          // The record has room for save indices only, so the override pose is put into a Matrix
          // of its own, whose index pass 2 picks up.
          matrix->SetData(mOverrideCopy);
          AssignCounted(mOverrideMatrix, matrix);
          graph->RegisterSlot(Kind::Matrix, &mOverrideMatrix, 1);
        }
      }
      if (mExternalPath && mExternalPath->GetLength() > 0) graph->RegisterSlot(Kind::String, &mExternalPath, 1);
      return 0;
    }
    case 2: {
      if (!graph) return 0;
      auto saveIndexOf = [](Element* element) {
        Crunch* crunch = InterfaceOf<Crunch>(element);
        return crunch ? crunch->GetSaveIndex() : -1;
      };
      auto countOf = [](ElementContainer* container) {
        ScopedIterator it(container, IteratorType::Read);
        return it ? it->GetCount() : 0;
      };
      // For the children, the frames and the name, the index is asked for after the slot has been
      // registered. -1 stands for nothing to save.
      graph->RegisterSlot(Kind::ElementContainer, &mChildren, 1);
      mChildContainerIndex = mChildren ? saveIndexOf(mChildren) : -1;
      mChildCount = mChildren ? countOf(mChildren) : 0;
      graph->RegisterSlot(Kind::ElementContainer, &mFrames, 1);
      mFrameContainerIndex = mFrames ? saveIndexOf(mFrames) : -1;
      mFrameCount = mFrames ? countOf(mFrames) : 0;
      // Kept in 16 bits because Write puts it into the 16-bit group.
      mAnimationSaveIndex = static_cast<int16_t>(mAnimation ? saveIndexOf(mAnimation) : -1);
      if (mName) graph->RegisterSlot(Kind::String, &mName, 1);
      mNameSaveIndex = mName ? saveIndexOf(mName) : -1;
      mOverrideMatrixSaveIndex = mOverrideMatrix ? saveIndexOf(mOverrideMatrix) : -1;
      mExternalPathSaveIndex = mExternalPath ? saveIndexOf(mExternalPath) : -1;
      return 0;
    }
    default:
      return 8;
  }
}

int NodeImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  // The lists are filled below without going through this node's setters, so the change is
  // reported without naming a node.
  WorldChanges::ChangedSomewhere();
  graph->ResolveReferenceList(mChildren, Kind::Node, mChildContainerIndex, mChildCount, this);
  graph->ResolveReferenceList(mFrames, Kind::Matrix, mFrameContainerIndex, mFrameCount, this);
  if (mOverrideMatrixSaveIndex != -1)
    if (auto* matrix = KindCastAs<Matrix>(graph->FindBySaveIndex(Kind::Matrix, mOverrideMatrixSaveIndex))) {
      if (!mOverrideCopy) mOverrideCopy = static_cast<float*>(std::malloc(16 * sizeof(float)));
      // Read brought back only the flag; the pose itself returns here.
      if (mOverrideCopy) std::memcpy(mOverrideCopy, matrix->ReadData(), 16 * sizeof(float));
    }
  if (mExternalPathSaveIndex != -1)
    if (auto* path = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mExternalPathSaveIndex)))
      AssignString(mCore, &mExternalPath, path->GetText());
  if (mAnimationSaveIndex != -1)
    SetAnimation(KindCastAs<Animation>(graph->FindBySaveIndex(Kind::Animation, mAnimationSaveIndex)));
  if (mNameSaveIndex != -1)
    if (auto* name = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mNameSaveIndex)))
      SetName(name->GetText());
  return 0;
}

// ---- IO -------------------------------------------------------------------------

int NodeImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  WorldChanges::ChangedSomewhere();
  // Name index, frame count and list index, child count and list index, in the order Write uses.
  int32_t fixed[5];
  if (stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  mNameSaveIndex = fixed[0];
  mFrameCount = fixed[1];
  mFrameContainerIndex = fixed[2];
  mChildCount = fixed[3];
  mChildContainerIndex = fixed[4];
  // Write leaves out values at their defaults, so a missing tag changes nothing here. The record
  // therefore belongs in a freshly made node. Unknown tags are ignored.
  bool complete = ReadRecordGroup(stream, RecordGroup::kU16, [this](uint16_t tag, const unsigned char* value) {
    int16_t v = GroupI16(value);
    switch (tag) {
      case kTagVisible: mVisible = v; break;
      case kTagEnabled: mEnabled = v; break;
      case kTagReserved: mReservedFlag = v; break;
      case kTagLocked: mLocked = v; break;
      case kTagFrameOverride: mFrameOverride = v; break;
      case kTagAnimation: mAnimationSaveIndex = v; break;
      default: break;
    }
  });
  // Once a group has ended early, the remaining ones are not read. Values read up to then stay.
  complete = complete && ReadRecordGroup(stream, RecordGroup::kU32, [this](uint16_t tag, const unsigned char* value) {
    // Written as unsigned; the cast turns 0xFFFFFFFF back into -1.
    int32_t v = static_cast<int32_t>(GroupU32(value));
    switch (tag) {
      case kTagOverrideMatrix: mOverrideMatrixSaveIndex = v; break;
      case kTagExternalPath: mExternalPathSaveIndex = v; break;
      case kTagInstanceFlags: mExternalInstanceFlags = v; break;
      default: break;
    }
  });
  complete = complete && SkipRecordGroup(stream, RecordGroup::kFourByte);
  return complete ? 0 : 1;
}

int NodeImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t fixed[5] = {mNameSaveIndex, mFrameCount, mFrameContainerIndex, mChildCount, mChildContainerIndex};
  stream->Write(fixed, kFixedRecordSize);
  RecordGroupWriter groups(stream);
  const struct {
    uint16_t tag;
    int16_t value, fallback;
  } flags[] = {{kTagVisible, mVisible, 1},       {kTagEnabled, mEnabled, 1},
               {kTagReserved, mReservedFlag, 0}, {kTagLocked, mLocked, 0},
               {kTagFrameOverride, mFrameOverride, 0}, {kTagAnimation, mAnimationSaveIndex, -1}};
  // A visible, enabled, unlocked node with no override and no Animation writes nothing in this
  // group but its end.
  for (const auto& f : flags)
    if (f.value != f.fallback) groups.U16(f.tag, f.value);
  // Closed even when it is empty, because Read expects the groups one after another.
  groups.End();
  const struct {
    uint16_t tag;
    int32_t value, fallback;
  } values[] = {{kTagOverrideMatrix, mOverrideMatrixSaveIndex, -1},
                {kTagExternalPath, mExternalPathSaveIndex, -1},
                {kTagInstanceFlags, mExternalInstanceFlags, 0}};
  for (const auto& v : values)
    if (v.value != v.fallback) groups.U32(v.tag, static_cast<uint32_t>(v.value));
  groups.End();
  // Ends the third group without an entry; Read passes over it with SkipRecordGroup.
  groups.End();
  // The single writes are not checked, so a failure shows up only in this result.
  return stream->GetError();
}

}  // namespace MRV2
