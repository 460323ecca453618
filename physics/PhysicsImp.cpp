// The walking body: its parameters and record, the per-frame step with
// gravity, air resistance, the sphere sweep through the cached triangles of
// the collision meshes and the slide along what it meets, and the input
// that steers it.
#include "physics/PhysicsImp.h"

#include <cmath>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Stream.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "physics/Collider.h"
#include "physics/CollisionGeometry.h"
#include "physics/InsideSphereResult.h"
#include "scene/Animatable.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/PrimitiveSphere.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {

// Moves a node as a sphere: each frame is cut into short sub-steps that turn velocity into a
// wanted displacement, sweep it against cached triangles and add what remains to the node's
// matrix. Input is read once per frame, after the ground test it depends on, and its acceleration
// then acts in each sub-step. The cache lives in query results attached to the meshes and is
// refilled before the sphere could leave it. A sweep alternates between finding the first contact
// and bending the motion along it, with the slide normal and its tangents as shared state.
// Movement waits in mPending until a matrix accepts it.
constexpr unsigned kMaxElapsedMs = 200;
constexpr int kSubStepMs = 20;
constexpr int kMaxPasses = 10;
constexpr float kFarAway = 3.4028235e38f;
constexpr float kPi = 3.1415927f;
constexpr float kFaceThreshold = -0.00001f;
constexpr float kMouseFactor = 500.0f;
constexpr float kControlFactor = 3.0f;

// Key indices of the walking keys and the mouse buttons.
constexpr int kKeySpace = 67;
constexpr int kKeyLeftControl = 72;
constexpr int kKeyRightControl = 73;
constexpr int kKeyUp = 76;
constexpr int kKeyDown = 77;
constexpr int kKeyLeft = 78;
constexpr int kKeyRight = 79;
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;

Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Times(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// A zero vector stays zero, and callers rely on that: a blocked motion gives a zero direction, not
// NaN.
Vector3 Unit(const Vector3& v) {
  Vector3 out;
  Vec3Normalize(out, v);
  return out;
}
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// base^n for a whole n, by squaring.
float IntegerPower(float base, unsigned n) {
  float result = 1.0f;
  // For n = 5 the set bits 1 and 4 multiply in base and base^4; n = 0 leaves 1.
  while (n) {
    if (n & 1u) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

// Rounding can push a cosine to 1.0000001, for which acos and asin give NaN. A NaN argument passes
// through unchanged.
float ClampUnit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// The node's first frame matrix (its frame list's current element), or
// null. The list is handed back at once; the node keeps the matrix.
Matrix* FirstFrameMatrix(Node* node) {
  auto* animatable = InterfaceOf<Animatable>(node);
  if (!animatable) return nullptr;
  Iterator* frames = animatable->GetFrames(IteratorType::Read);
  if (!frames) return nullptr;
  frames->First();
  Matrix* matrix = frames->IsEnd() ? nullptr : KindCastAs<Matrix>(static_cast<Element*>(frames->GetCurrent()));
  animatable->ReleaseFrames(&frames);
  return matrix;
}

}  // namespace

int PhysicsImp::Destroy() {
  // The node's reference is given back while the object still exists.
  SetNode(nullptr);
  delete this;
  return 0;
}

// Gravity acts along z and its sign gives the direction: -9.81 gives (0, 0, -1). With 0 the
// direction is zero too, and the slope tests that use it then compare against 0.
void PhysicsImp::SetGravityForce(float value) {
  mGravityForce = value;
  mGravityVector = {0, 0, value};
  Vec3Normalize(mGravityDirection, mGravityVector);
}

void PhysicsImp::SetBorderSize(float value) {
  mBorderSize = value;
  UpdateDerivedSizes();
}

void PhysicsImp::SetCacheFactor(float value) {
  mCacheFactor = value;
  UpdateDerivedSizes();
}

// Must run after any change of radius, border or cache factor. Radius 1, border 0.1 and factor 4
// give contact 1.1, reach 1.2, ground 1.4 and cache radius 5.6. The growing margins let a contact
// be noticed before the sphere touches the surface.
void PhysicsImp::UpdateDerivedSizes() {
  mContactDistance = mRadius + mBorderSize;
  mReachDistance = mRadius + 2 * mBorderSize;
  mGroundDistance = mRadius + 4 * mBorderSize;
  mCacheRadius = mGroundDistance * mCacheFactor;
}

int PhysicsImp::SetNode(Node* node) {
  AssignCounted(mNode, node);
  if (!node) return 0;
  Iterator* elements = node->GetElements(IteratorType::Read);
  if (!elements) return 0;
  for (elements->First(); !elements->IsEnd(); elements->Next()) {
    auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(elements->GetCurrent()));
    auto* sphere = mesh ? KindCastAs<PrimitiveSphere>(mesh->GetBoundingSphere()) : nullptr;
    if (!sphere) continue;
    // With several bounding spheres the last one wins; with none the former radius stays.
    mRadius = sphere->GetRadius();
    UpdateDerivedSizes();
  }
  node->ReleaseElements(&elements);
  return 0;
}

int PhysicsImp::SyncFromNode() {
  // Only a request: the angles are read at the start of the next sub-step, when the world matrix
  // is at hand.
  mSyncPending = true;
  return 0;
}

PhysicsState PhysicsImp::State() const {
  return {mVelocity, mYaw, mPitch, mNearGround, mContactSeen, mPending, mSlideNormal, mInputMove};
}

PhysicsSizes PhysicsImp::Sizes() const { return {mRadius, mContactDistance, mReachDistance, mGroundDistance, mCacheRadius}; }

// ---- Record -------------------------------------------------------------------

int PhysicsImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  // After the first short read nothing more is taken from the stream, and each remaining parameter
  // is set to 0 instead of keeping its old value.
  bool whole = true;
  auto readFloat = [&]() {
    float value = 0;
    if (stream->Read(&value, 4) != 4) {
      whole = false;
      value = 0;
    }
    return value;
  };
  uint16_t version = 0;
  if (stream->Read(&version, 2) != 2) whole = false;
  // The table order is the record layout and must match Write. Going through the setters also
  // refreshes the gravity direction and the derived sizes.
  void (PhysicsImp::*const first[])(float) = {
      &PhysicsImp::SetGravityForce, &PhysicsImp::SetMoveSpeed,     &PhysicsImp::SetFriction,
      &PhysicsImp::SetMass,         &PhysicsImp::SetBounce,        &PhysicsImp::SetAirResistance,
      &PhysicsImp::SetGripThreshold, &PhysicsImp::SetGripFaceAngle, &PhysicsImp::SetAngleToFace,
      &PhysicsImp::SetAngleToGrip};
  for (auto setter : first) (this->*setter)(whole ? readFloat() : 0.0f);
  uint16_t moveFree = 0;
  if (!whole || stream->Read(&moveFree, 2) != 2) {
    whole = false;
    moveFree = 0;
  }
  SetMoveFree(moveFree != 0);
  void (PhysicsImp::*const second[])(float) = {
      &PhysicsImp::SetJumpUpForce,     &PhysicsImp::SetJumpScalar,     &PhysicsImp::SetAirControlFactor,
      &PhysicsImp::SetJumpEnableAngle, &PhysicsImp::SetMoveEnableAngle, &PhysicsImp::SetBorderSize,
      &PhysicsImp::SetCacheFactor,     &PhysicsImp::SetRotateMaxSpeed,  &PhysicsImp::SetRotateQuadratic,
      &PhysicsImp::SetRotateLinear,    &PhysicsImp::SetRotateDamping,   &PhysicsImp::SetRotXDeltaMouse,
      &PhysicsImp::SetRotYDeltaMouse};
  for (auto setter : second) (this->*setter)(whole ? readFloat() : 0.0f);
  uint32_t jumpDelay = 0;
  if (!whole || stream->Read(&jumpDelay, 4) != 4) {
    whole = false;
    jumpDelay = 0;
  }
  SetJumpDelay(jumpDelay);
  return whole ? 0 : 1;
}

// The record is 2 + 40 + 2 + 52 + 4 = 100 bytes, each value in the machine's own byte order.
// Single writes are not checked; the stream's error state at the end tells whether they worked.
int PhysicsImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const uint16_t version = 1;
  stream->Write(&version, 2);
  const float first[] = {GetGravityForce(), GetMoveSpeed(),     GetFriction(),      GetMass(),
                         GetBounce(),       GetAirResistance(), GetGripThreshold(), GetGripFaceAngle(),
                         GetAngleToFace(),  GetAngleToGrip()};
  stream->Write(first, sizeof first);
  const uint16_t moveFree = GetMoveFree() ? 1 : 0;
  stream->Write(&moveFree, 2);
  const float second[] = {GetJumpUpForce(),     GetJumpScalar(),      GetAirControlFactor(), GetJumpEnableAngle(),
                          GetMoveEnableAngle(), GetBorderSize(),      GetCacheFactor(),      GetRotateMaxSpeed(),
                          GetRotateQuadratic(), GetRotateLinear(),    GetRotateDamping(),    GetRotXDeltaMouse(),
                          GetRotYDeltaMouse()};
  stream->Write(second, sizeof second);
  const uint32_t jumpDelay = GetJumpDelay();
  stream->Write(&jumpDelay, 4);
  return stream->GetError();
}

// ---- Step -------------------------------------------------------------------------

void PhysicsImp::GatherMeshes(SceneGraph* scene) {
  mMeshes.clear();
  Iterator* list = scene->GetList(Kind::Mesh, IteratorType::Read);
  if (!list) return;
  for (list->First(); !list->IsEnd(); list->Next()) {
    auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(list->GetCurrent()));
    // A mesh that carries a walking body itself is left out, so walkers do not collide with their
    // own or each other's meshes.
    if (!mesh || mesh->GetAttachment(1) || !mesh->GetMeshCollision()) continue;
    mMeshes.push_back({mesh, nullptr});
  }
  scene->ReleaseList(Kind::Mesh, &list);
}

void PhysicsImp::RebuildCache(const Vector3& p, float l0) {
  mCacheCentre = p;
  // The query reaches at least twice the cache radius, and further for a fast motion: with a cache
  // radius of 5.6, l0 = 1 gives 11.2 and l0 = 10 gives 20.
  mQueryRadius = 2 * l0 >= 2 * mCacheRadius ? 2 * l0 : 2 * mCacheRadius;
  const float sphere[4] = {p.x, p.y, p.z, mQueryRadius};
  for (CollisionMesh& entry : mMeshes) {
    Mesh* mesh = entry.mesh;
    Node* node = mesh->GetNode();
    if (!node) continue;
    auto* collider = KindCastAs<Collider>(mesh->GetAttachment(2));
    if (!collider) {
      Ref<Collider> made(KindCastAs<Collider>(mCore->Create(Kind::Collider, 0)));
      if (!made) continue;
      made->SetMesh(mesh);
      // A collider that fails to build is not attached, so the next rebuild tries again.
      if (made->Build() != 0) continue;
      mesh->SetAttachment(2, made.get());
      // The plain pointer is used after made has gone out of scope; from here on the mesh's
      // attachment keeps the collider.
      collider = made.get();
    }
    auto* result = KindCastAs<InsideSphereResult>(mesh->GetAttachment(3));
    if (!result) {
      Ref<InsideSphereResult> made(KindCastAs<InsideSphereResult>(mCore->Create(Kind::InsideSphereResult, 0)));
      if (!made) continue;
      mesh->SetAttachment(3, made.get());
      result = made.get();
    }
    // The transform must be set before the query, which uses it to cull and to place triangles.
    // GetTriangle maps by it again on later reads.
    collider->SetTransform(node->GetWorldMatrixData());
    result->Query(collider, sphere);
    // Set only once some mesh has been queried. Until then each sub-step asks for a rebuild.
    mCacheBuilt = true;
  }
}

bool PhysicsImp::WriteBack() {
  Matrix* matrix = FirstFrameMatrix(mNode);
  float* data = matrix ? matrix->GetData() : nullptr;
  // On failure mPending is kept, so the movement is not lost but added when a matrix can be
  // reached.
  if (!data) return false;
  data[12] += mPending.x;
  data[13] += mPending.y;
  data[14] += mPending.z;
  mPending = {0, 0, 0};
  return true;
}

int PhysicsImp::Step(unsigned elapsedMs) {
  mLastSubSteps = 0;
  // After a long pause the walker advances 200 ms at most, which is ten sub-steps.
  if (elapsedMs > kMaxElapsedMs) elapsedMs = kMaxElapsedMs;
  if (!mNode) return 0;
  if (auto* animatable = InterfaceOf<Animatable>(mNode); animatable && !animatable->GetEnabled()) return 0;
  auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph));
  if (!scene) return 0;
  // The list must exist; its collision meshes are taken once per step (no
  // script runs while the step does).
  Iterator* probe = scene->GetList(Kind::Mesh, IteratorType::Read);
  if (!probe) return 0;
  scene->ReleaseList(Kind::Mesh, &probe);
  if (elapsedMs == 0) return 0;
  GatherMeshes(scene);
  // A mesh met for the first time has no result yet and is skipped until the cache is rebuilt.
  for (CollisionMesh& entry : mMeshes) entry.result = KindCastAs<InsideSphereResult>(entry.mesh->GetAttachment(3));

  const float yaw0 = mYaw, pitch0 = mPitch;
  bool moved = false;
  bool first = true;
  // 50 ms runs as 20, 20 and 10.
  for (int remaining = static_cast<int>(elapsedMs); remaining > 0; remaining -= kSubStepMs) {
    const int sub = remaining < kSubStepMs ? remaining : kSubStepMs;
    ++mLastSubSteps;
    const float* w = mNode->GetWorldMatrixData();
    Matrix4x4 world;
    // A node without a world matrix is treated as standing at the origin, unrotated.
    for (int i = 0; i < 16; ++i) world[i] = w ? w[i] : (i % 5 == 0 ? 1.0f : 0.0f);
    // This must come before ApplyInput, which writes the rotation built from mYaw and mPitch over
    // the node's own.
    if (mSyncPending) {
      Vector3 forward;
      TransformVector(forward, Vector3{0, 1, 0}, world);
      Vector3Normalize(forward);
      // atan2 reads the heading of a pitched node too.
      mYaw = std::atan2(forward.x, forward.y);
      mPitch = std::asin(ClampUnit(forward.z));
      mSyncPending = false;
    }
    Vector3 p = {world[12], world[13], world[14]};

    float nearest = kFarAway;
    // Before the first contact no distance is measured, nearest stays huge and mNearGround is
    // false, so a jump is not possible yet.
    if (mContactSeen) {
      float tri[9];
      for (const CollisionMesh& entry : mMeshes) {
        if (!entry.result) continue;
        const int count = entry.result->GetCount();
        for (int j = 0; j < count; ++j) {
          entry.result->GetTriangle(tri, j);
          const float d = PointTriangleDistance(reinterpret_cast<const Vector3*>(tri), p);
          if (d < nearest) nearest = d;
        }
      }
    }
    mNearest = nearest;
    mNearGround = mGroundDistance > nearest;

    // Input gets the whole capped time in one call, not a sub-step's share, and needs mNearGround,
    // which has just been set.
    if (first) {
      ApplyInput(elapsedMs);
      first = false;
    }

    const float gravityScale = mNearGround && mContactSeen ? mMass : 1.0f;
    const Vector3 a = Add(mInputMove, Times(mGravityVector, gravityScale));
    const float dt = static_cast<float>(sub) / 1000.0f;
    mSubSeconds = dt;
    const Vector3 pendingBefore = mPending;
    // mAirResistance is the share of speed kept per second, so the slicing does not matter: 0.5
    // over 0.02 s keeps about 0.986, and fifty such sub-steps keep 0.5.
    mVelocity = Times(mVelocity, std::pow(mAirResistance, dt));
    mVelocity = Add(mVelocity, Times(a, dt));
    const float speed0 = Vector3Length(mVelocity);
    Vector3 d = Times(mVelocity, dt);
    const float l0 = Vector3Length(d);

    const float drift = Vector3Length(Sub(mCacheCentre, p));
    // Rebuilds while the sphere is still well inside the cached region. With a cache radius of 5.6
    // and a ground distance of 1.4 this happens once drift plus motion exceed 1.4. A cache factor
    // below 2 makes it true in each sub-step, which costs a full query each time.
    if (0.5f * mCacheRadius < drift + l0 + mGroundDistance || !mCacheBuilt) {
      RebuildCache(p, l0);
      for (CollisionMesh& entry : mMeshes) entry.result = KindCastAs<InsideSphereResult>(entry.mesh->GetAttachment(3));
    }

    if (l0 > kEpsilon) {
      const float lost = SweepPasses(p, d, l0);
      // The velocity takes the direction left after sliding and loses the share of length lost on
      // the way: speed 5 with l0 = 0.1 and lost = 0.04 becomes 3.
      mVelocity = Times(Unit(d), speed0 * (l0 - lost) / l0);
    }
    // A sub-step that ran off into infinities moves nothing and stops.
    if (!Finite(mVelocity) || !Finite(mPending)) {
      mPending = pendingBefore;
      mVelocity = {0, 0, 0};
    }

    if (mPending.x != 0 || mPending.y != 0 || mPending.z != 0) {
      if (WriteBack()) moved = true;
    }
    // The next sub-step reads its position from the world matrix, so it must be brought up to date
    // here.
    mNode->UpdateWorldMatrix();
  }
  // The angles are compared as well, because a walker that turns on the spot has not moved.
  if (moved || mYaw != yaw0 || mPitch != pitch0) scene->RequestRedraw(2, 0);
  return 0;
}

// Advances p and bends d in place; the caller takes its new direction from d. The result is the
// length given up to friction, bounce and blocking.
float PhysicsImp::SweepPasses(Vector3& p, Vector3& d, float l0) {
  float limit = l0;
  float lost = 0;
  mPasses = 0;
  for (;;) {
    // Starting from limit means that without a hit the whole remaining length is travelled.
    float best = limit;
    Vector3 bestContact = p;
    int stored = 0;
    float tri[9];
    for (const CollisionMesh& entry : mMeshes) {
      if (!entry.result) continue;
      const int count = entry.result->GetCount();
      for (int j = 0; j < count; ++j) {
        entry.result->GetTriangle(tri, j);
        float distance = limit;
        Vector3 cp = {0, 0, 0};
        const bool hit = SweepSphere(reinterpret_cast<const Vector3*>(tri), d, p, cp, distance);
        if (hit && distance < best) {
          best = distance;
          bestContact = cp;
          mContactSeen = true;
        }
        // Points are kept for triangles that were not hit too, since a neighbouring wall can limit
        // the slide as much as the one that stopped the sphere.
        if (stored < kContactCount) mContacts[stored++] = cp;
      }
    }
    // best can be negative when an edge is already nearer than the contact distance; the step then
    // backs the sphere away.
    const Vector3 step = Times(Unit(d), best);
    mPending = Add(mPending, step);
    p = Add(p, step);
    ++mPasses;
    const float left = limit - best;
    // Without a hit left is 0 and the sweep ends. Motion still left after the last pass is dropped
    // and not counted as lost.
    if (mPasses >= kMaxPasses || !(left > kEpsilon)) break;

    Vector3 normal = Sub(p, bestContact);
    bool replaced = false;
    for (int i = 0; i < stored; ++i) {
      const Vector3 v = Sub(p, mContacts[i]);
      // Only points the motion heads towards, or passes square on, and that lie within reach
      // count. In a corner their unit directions add up: (1, 0, 0) and (0, 1, 0) give (1, 1, 0),
      // which steers out of both walls.
      if (Vector3Dot(v, d) <= 0 && Vector3Length(v) <= mReachDistance) {
        normal = replaced ? Add(normal, Unit(v)) : Unit(v);
        replaced = true;
      }
    }
    SetSlideNormal(normal);
    float length = left;
    SlideResponse(d, length);
    lost += left - length;
    // A blocked slide returns length 0, which ends the loop after the next pass.
    limit = length;
  }
  return lost;
}

// The normal and both tangents must change together. None of them is of unit length in general, so
// SlideResponse divides by their squared lengths.
void PhysicsImp::SetSlideNormal(const Vector3& n) {
  mSlideNormal = n;
  PerpendicularOf(n.x, n.y, n.z, mTangent1);
  Vector3Cross(mTangent2, n, mTangent1);
}

void PhysicsImp::SlideResponse(Vector3& d, float& length) const {
  const Vector3& n = mSlideNormal;
  const float nn = Vector3Dot(n, n);
  // Without a contact normal there is no plane to slide along: the motion
  // is blocked.
  if (nn == 0) {
    d = {0, 0, 0};
    length = 0;
    return;
  }
  // The remaining motion is split into a part along the normal and two along the tangents, which
  // together give v again.
  const Vector3 v = Times(Unit(d), length);
  const Vector3 pn = Times(n, Vector3Dot(n, v) / nn);
  const float t1 = Vector3Dot(mTangent1, mTangent1), t2 = Vector3Dot(mTangent2, mTangent2);
  const Vector3 p1 = t1 != 0 ? Times(mTangent1, Vector3Dot(mTangent1, v) / t1) : Vector3{0, 0, 0};
  const Vector3 p2 = t2 != 0 ? Times(mTangent2, Vector3Dot(mTangent2, v) / t2) : Vector3{0, 0, 0};
  const float b = Vector3Length(pn) * mAngleToFace;
  // m is the share of motion kept. A friction of 0 makes the first power 0 and m 1, a free slide;
  // a friction of 1 makes both powers 1 and m 0, a dead stop. In between, a harder push into the
  // face, a larger b, keeps less.
  const float m = 1 - std::pow(mFriction, mSubSeconds) * std::pow(b, 1 - mFriction);
  // With m = 1 and no bounce, (0.3, 0, -0.4) on a level floor becomes (0.3, 0, 0). Bounce sends
  // part of the normal motion back.
  d = Sub(Add(Times(p1, m), Times(p2, m)), Times(pn, mBounce * m));
  length = Vector3Length(d);
  // Stops slow creeping on gentle slopes while no key pushes. The threshold is a speed: 1 over
  // 0.02 s stops slides shorter than 0.02. The dot product is -1 on a level floor and 0 at a wall,
  // so a smaller value means flatter ground.
  if (mGripThreshold * mSubSeconds > length && mGripFaceAngle > Vector3Dot(mGravityDirection, Unit(n)) &&
      Vector3Length(mInputMove) <= kEpsilon) {
    d = {0, 0, 0};
    length = 0;
  }
}

bool PhysicsImp::SweepSphere(const Vector3* triangle, const Vector3& d, const Vector3& p, Vector3& cp,
                             float& distance) const {
  const float r0 = distance;
  const float r = mRadius, cd = mContactDistance;
  const Vector3 u = Unit(d);
  // cp is filled in before any return, because SweepPasses stores it even when there is no hit.
  ClosestPointOnTriangle(cp, triangle, p);
  const float d0 = Vector3Length(Sub(p, cp));
  // Even a straight approach over r0 could not come within reach. With reach 1.2 and r0 0.1, a
  // triangle at 1.35 is dropped.
  if (d0 - r0 > mReachDistance) return false;

  Vector3 n;
  TriangleNormal(n, triangle);
  // The normal is turned towards the sphere, so triangles are solid from both sides whatever their
  // winding.
  const Vector3 nu = Unit(PointAboveTriangle(triangle, p) ? n : Times(n, -1.0f));
  const float a = Vector3Dot(nu, u);
  bool hit = false;

  if (a < 0) {
    // Already within reach above the face and moving into it: the motion stops here at once. The
    // small negative threshold lets motion along the face pass, so that a slide can go on.
    if (a < kFaceThreshold && d0 <= mReachDistance && PointInTrianglePrism(triangle, p)) {
      distance = 0;
      return true;
    }
    const Vector3 travel = Times(u, r0);
    for (float offset : {cd, r}) {
      Vector3 slab[3];
      TriangleOffset(triangle, slab, Times(nu, offset));
      float value = 0;
      if (LineTriangleHit(slab, p, travel, value) && value <= distance) {
        distance = value;
        ClosestPointOnTriangle(cp, triangle, Add(p, Times(u, value)));
        hit = true;
      }
    }
  }

  static const int kEdges[3][2] = {{1, 0}, {2, 1}, {0, 2}};
  // Edges are tested even when the motion does not approach the face, since a sphere passing
  // alongside can still catch a rim.
  for (const auto& edge : kEdges) {
    const Vector3& start = triangle[edge[0]];
    const Vector3 span = Sub(triangle[edge[1]], start);
    const Vector3 e = Unit(span);
    float s = Vector3Length(span);
    float t = r0;
    // s and t go in as lengths and come back as the places of closest approach on the edge and on
    // the path.
    SegmentsClosest(start, p, e, u, s, t);
    const Vector3 q1 = Add(start, Times(e, s));
    const Vector3 q2 = Add(p, Times(u, t));
    const float dd = Vector3Length(Sub(q2, q1));
    // Skips an edge that the path passes at more than cd, or whose nearest point lies behind the
    // sphere.
    if (dd > cd || Vector3Dot(Unit(Sub(q1, p)), u) < 0) continue;
    // Back from q2 along the motion to where the sphere of radius cd first
    // touches the edge point: |q2 - k u - q1| = cd.
    const float alpha = std::acos(ClampUnit(Vector3Dot(Unit(Sub(q2, q1)), u)));
    const float sinAlpha = std::sin(alpha);
    // dd is at most cd here, so the root is real apart from rounding. For dd = 0.6, cd = 1 and a
    // motion square to the line between the points, k = sqrt(1 - 0.36) = 0.8.
    const float k = dd * std::cos(alpha) + std::sqrt(cd * cd - dd * dd * sinAlpha * sinAlpha);
    float x = cd - dd;
    const float sinEdge = std::sin(std::acos(ClampUnit(Vector3Dot(u, e))));
    if (!IsNearZero(sinEdge)) x /= sinEdge;
    float back;
    // The larger retreat wins. The last branch is reached only when one of the two is NaN, and
    // then the edge is skipped.
    if (k >= x)
      back = k;
    else if (k < x)
      back = x;
    else
      continue;
    const float candidate = t - back;
    // On a tie the edge replaces an earlier contact, and q1 becomes the point the slide turns
    // about.
    if (candidate <= distance) {
      distance = candidate;
      cp = q1;
      hit = true;
    }
  }
  return hit;
}

// ---- Input ---------------------------------------------------------------------

void PhysicsImp::ApplyInput(unsigned ms) {
  // A step that would turn the walker by no finite angle (a damping above 1
  // grows the turning rates without bound) keeps the angles it started with.
  const float yaw0 = mYaw, pitch0 = mPitch;
  mInputMove = {0, 0, 0};
  mJumpTimer += ms;
  bool moved = false;
  bool leftDown = false;

  auto* mouse = KindCastAs<Mouse>(mCore->GetInstance(Kind::Mouse));
  if (mouse) {
    leftDown = mouse->IsButtonDown(kLeftButton);
    const bool rightDown = mouse->IsButtonDown(kRightButton);
    const float x = mouse->GetX(), y = mouse->GetY();
    float dx = x - mLastMouseX, dy = y - mLastMouseY;
    // Movement from before a button event is discarded, so pressing the button does not make the
    // view jump.
    if (mouse->GetButtonEventFlag()) dx = dy = 0;
    // Stored even when the pointer is elsewhere, so the next difference covers one call only.
    mLastMouseX = x;
    mLastMouseY = y;
    if (mouse->IsOverWindow() && leftDown && !rightDown) {
      mYaw += mRotXDeltaMouse * dx * kMouseFactor;
      mPitch += mRotYDeltaMouse * dy * kMouseFactor;
    }
    if (mMinPitch > mPitch) mPitch = mMinPitch;
    if (mMaxPitch < mPitch) mPitch = mMaxPitch;
  }

  auto* keyboard = KindCastAs<Keyboard>(mCore->GetInstance(Kind::Keyboard));
  if (!keyboard) return;
  auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph));
  const bool focus = keyboard->HasFocus();
  if (focus) {
    float turnRight = 0, turnLeft = 0;
    const bool right = keyboard->IsKeyDown(kKeyRight), left = keyboard->IsKeyDown(kKeyLeft);
    const float q = mRotateQuadratic, l = mRotateLinear;
    auto angle = [q, l](float h) { return q * h * h + l * h; };
    if (!right && !left) {
      mRightHold = mLeftHold = 0;
    } else {
      const float sec = static_cast<float>(ms) / 1000.0f;
      moved = true;
      if (right) {
        const float before = angle(mRightHold);
        mRightHold += sec;
        // The rate grows by the difference of the curve between the old and the new hold time.
        // With q = 2 and l = 1, holding from 0.1 to 0.2 s adds 0.28 - 0.12 = 0.16.
        mRightRate += angle(mRightHold) - before;
        turnRight = mRightRate;
      } else {
        mRightHold = 0;
      }
      if (left) {
        const float before = angle(mLeftHold);
        mLeftHold += sec;
        mLeftRate += angle(mLeftHold) - before;
        turnLeft = mLeftRate;
      } else {
        mLeftHold = 0;
      }
    }
    // The cap is per millisecond and bounds the rates carried to later calls; the turn of a held
    // key was taken above.
    const float cap = mRotateMaxSpeed * static_cast<float>(ms);
    if (mRightRate > cap) mRightRate = cap;
    if (mLeftRate > cap) mLeftRate = cap;
    // A released key has a hold time of 0. Its rate fades by the damping per millisecond and still
    // turns the walker: 0.99 over 16 ms leaves about 0.85.
    if (std::fabs(mLeftHold) <= kEpsilon) {
      mLeftRate *= IntegerPower(mRotateDamping, ms);
      turnLeft = mLeftRate;
    }
    if (std::fabs(mRightHold) <= kEpsilon) {
      mRightRate *= IntegerPower(mRotateDamping, ms);
      turnRight = mRightRate;
    }
    if (!std::isfinite(mLeftRate)) mLeftRate = 0;
    if (!std::isfinite(mRightRate)) mRightRate = 0;
    // With the left button down the arrow keys step sideways instead of turning.
    if (!leftDown) mYaw = (mYaw + turnRight) - turnLeft;
  }
  if (!std::isfinite(mYaw)) mYaw = yaw0;
  if (!std::isfinite(mPitch)) mPitch = pitch0;

  Matrix4x4 yawMatrix, pitchMatrix, rotation;
  AxisAngleMatrix(0, 0, 1, mYaw, yawMatrix);
  // The pitch axis is horizontal and square to the heading (sin yaw, cos yaw, 0). At yaw 0 it is
  // -x, so a positive pitch raises the view, in line with the asin in Step.
  AxisAngleMatrix(-std::cos(mYaw), std::sin(mYaw), 0, mPitch, pitchMatrix);
  MatrixMultiply(yawMatrix, rotation, pitchMatrix);
  if (Matrix* matrix = FirstFrameMatrix(mNode)) {
    if (float* data = matrix->GetData()) {
      Matrix4x4 frame;
      for (int i = 0; i < 16; ++i) frame[i] = data[i];
      // Only the rotation is replaced; the translation that WriteBack adds to must survive.
      CopyRotation3x3(frame, rotation);
      for (int i = 0; i < 16; ++i) data[i] = frame[i];
    }
  }

  const float g = Vector3Dot(mGravityDirection, Unit(mSlideNormal));
  if (focus) {
    const float speed = mMoveSpeed * (keyboard->IsKeyDown(kKeyLeftControl) || keyboard->IsKeyDown(kKeyRightControl)
                                          ? kControlFactor
                                          : 1.0f);
    Vector3 along;
    if (keyboard->IsKeyDown(kKeyUp)) {
      // The full rotation is used, so looking up or down tilts the push as well. mInputMove is an
      // acceleration, which Step multiplies by time.
      TransformVector(along, Vector3{0, speed, 0}, rotation);
      mInputMove = Add(mInputMove, along);
      moved = true;
    }
    if (keyboard->IsKeyDown(kKeyDown)) {
      TransformVector(along, Vector3{0, speed, 0}, rotation);
      mInputMove = Sub(mInputMove, along);
      moved = true;
    }
    if (leftDown) {
      TransformVector(along, Vector3{speed, 0, 0}, rotation);
      if (keyboard->IsKeyDown(kKeyLeft)) {
        mInputMove = Sub(mInputMove, along);
        moved = true;
      }
      if (keyboard->IsKeyDown(kKeyRight)) {
        mInputMove = Add(mInputMove, along);
        moved = true;
      }
    }
  }
  if (focus && keyboard->IsKeyDown(kKeySpace)) {
    // A jump needs ground nearby, a slope flat enough and the delay since the last jump. A held
    // key jumps again once the delay has passed.
    if (mNearGround && mJumpTimer > mJumpDelay && g < mJumpEnableAngle) {
      mJumpTimer = 0;
      // The jump replaces any walking push of this call.
      mInputMove = {0, 0, mJumpUpForce};
      Vec3Scale(mInputMove, mJumpScalar);
    }
    // This scales the jump as well: force 50, scalar 4 and factor 0.1 give 20. While the key is
    // held, walking is weakened even if no jump started.
    Vec3Scale(mInputMove, mAirControlFactor);
    if (scene) scene->RequestRedraw(1, 0);
  } else {
    // Full control needs ground nearby that is flat enough; in the air or on a steep face only the
    // reduced share acts.
    const float factor = mNearGround && g <= mMoveEnableAngle ? 1.0f : mAirControlFactor;
    Vec3Scale(mInputMove, factor);
    if (moved && scene) scene->RequestRedraw(1, 0);
  }
}

}  // namespace MRV2
