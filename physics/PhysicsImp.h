#pragma once

#include <cstdint>
#include <vector>

#include "core/IO.h"
#include "core/Math3D.h"
#include "interfaces/Physics.h"

namespace MRV2 {

class InsideSphereResult;
class Mesh;
class SceneGraph;

/// What the walking body holds between frames, as a copy for callers that
/// only watch it (tools, tests).
struct PhysicsState {
  Vector3 velocity;
  float yaw, pitch;
  bool nearGround, contactSeen;
  /// Displacement not yet written to the node (its node has no frame).
  Vector3 pendingDisplacement;
  /// The contact normal of the last slide, (0, 0, 0) before any.
  Vector3 slideNormal;
  /// The input acceleration of the last step.
  Vector3 inputMove;
};

/// The sizes derived from the mover's radius and the skin.
struct PhysicsSizes {
  float radius, contactDistance, reachDistance, groundDistance, cacheRadius;
};

/// The walking body: parameters, the per-frame step with its input, sweep
/// and slide, and its 100-byte record. Engine thread only.
class PhysicsImp final : public ElementBase<Physics>, public IO {
public:
  static constexpr int kRecordSize = 100;

  explicit PhysicsImp(Core* core) : ElementBase<Physics>(core) {}
  int GetKind() override { return Kind::Physics; }
  void* GetInterface(int id) override { return id == InterfaceId::IO ? static_cast<IO*>(this) : nullptr; }
  /// Lets go of the node, then deletes the object.
  int Destroy() override;

  float GetGravityForce() override { return mGravityForce; }
  void SetGravityForce(float value) override;
  float GetMoveSpeed() override { return mMoveSpeed; }
  void SetMoveSpeed(float value) override { mMoveSpeed = value; }
  float GetFriction() override { return mFriction; }
  void SetFriction(float value) override { mFriction = value; }
  float GetMass() override { return mMass; }
  void SetMass(float value) override { mMass = value; }
  float GetBounce() override { return mBounce; }
  void SetBounce(float value) override { mBounce = value; }
  float GetAirResistance() override { return mAirResistance; }
  void SetAirResistance(float value) override { mAirResistance = value; }
  float GetGripThreshold() override { return mGripThreshold; }
  void SetGripThreshold(float value) override { mGripThreshold = value; }
  float GetGripFaceAngle() override { return mGripFaceAngle; }
  void SetGripFaceAngle(float value) override { mGripFaceAngle = value; }
  float GetAngleToFace() override { return mAngleToFace; }
  void SetAngleToFace(float value) override { mAngleToFace = value; }
  float GetAngleToGrip() override { return mAngleToGrip; }
  void SetAngleToGrip(float value) override { mAngleToGrip = value; }
  bool GetMoveFree() override { return mMoveFree; }
  void SetMoveFree(bool value) override { mMoveFree = value; }
  float GetJumpUpForce() override { return mJumpUpForce; }
  void SetJumpUpForce(float value) override { mJumpUpForce = value; }
  float GetJumpScalar() override { return mJumpScalar; }
  void SetJumpScalar(float value) override { mJumpScalar = value; }
  float GetAirControlFactor() override { return mAirControlFactor; }
  void SetAirControlFactor(float value) override { mAirControlFactor = value; }
  float GetJumpEnableAngle() override { return mJumpEnableAngle; }
  void SetJumpEnableAngle(float value) override { mJumpEnableAngle = value; }
  float GetMoveEnableAngle() override { return mMoveEnableAngle; }
  void SetMoveEnableAngle(float value) override { mMoveEnableAngle = value; }
  float GetBorderSize() override { return mBorderSize; }
  void SetBorderSize(float value) override;
  float GetCacheFactor() override { return mCacheFactor; }
  void SetCacheFactor(float value) override;
  float GetRotateMaxSpeed() override { return mRotateMaxSpeed; }
  void SetRotateMaxSpeed(float value) override { mRotateMaxSpeed = value; }
  float GetRotateQuadratic() override { return mRotateQuadratic; }
  void SetRotateQuadratic(float value) override { mRotateQuadratic = value; }
  float GetRotateLinear() override { return mRotateLinear; }
  void SetRotateLinear(float value) override { mRotateLinear = value; }
  float GetRotateDamping() override { return mRotateDamping; }
  void SetRotateDamping(float value) override { mRotateDamping = value; }
  float GetRotXDeltaMouse() override { return mRotXDeltaMouse; }
  void SetRotXDeltaMouse(float value) override { mRotXDeltaMouse = value; }
  float GetRotYDeltaMouse() override { return mRotYDeltaMouse; }
  void SetRotYDeltaMouse(float value) override { mRotYDeltaMouse = value; }
  uint32_t GetJumpDelay() override { return mJumpDelay; }
  void SetJumpDelay(uint32_t milliseconds) override { mJumpDelay = milliseconds; }

  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  int Step(unsigned elapsedMs) override;
  int SyncFromNode() override;

  /// Reads the record into zeroed locals handed to the setters: 0, or 1
  /// when the stream ends early (the values that did not arrive are 0).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record from the getters; the stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

  /// A copy of the walking state (no slot; engine thread).
  PhysicsState State() const;
  /// The mover's radius and the sizes derived from it.
  PhysicsSizes Sizes() const;
  /// The gravity direction: (0, 0, -1), (0, 0, 1) or (0, 0, 0).
  const Vector3& GravityDirection() const { return mGravityDirection; }

  // The parts of the step, reachable for tests. All read and write this
  // body's state; p is the mover's centre for the sweep.

  /// Turns mouse and keys into heading, tilt and InputMove for ms.
  void ApplyInput(unsigned ms);
  /// How far the sphere may travel along d (at most distance on entry)
  /// before meeting triangle; true with the distance when a test accepted
  /// one. cp receives a contact point in every case.
  bool SweepSphere(const Vector3* triangle, const Vector3& d, const Vector3& p, Vector3& cp, float& distance) const;
  /// Redirects the motion d of the given length along the contact plane.
  void SlideResponse(Vector3& d, float& length) const;
  /// Sets the slide normal (and its tangents) as a slide would.
  void SetSlideNormal(const Vector3& n);
  /// Sets the sub-step length in seconds the slide response uses.
  void SetSubStepSeconds(float seconds) { mSubSeconds = seconds; }
  /// Sets the input acceleration and the ground flag the slide and input
  /// read.
  void SetInputMove(const Vector3& move) { mInputMove = move; }
  void SetNearGround(bool nearGround) { mNearGround = nearGround; }
  /// Sets the velocity, heading and tilt directly.
  void SetVelocity(const Vector3& velocity) { mVelocity = velocity; }
  /// The number of sub-steps the last Step ran.
  int LastSubSteps() const { return mLastSubSteps; }
  /// The turning rates of the left and right keys (radians per call).
  float LeftRate() const { return mLeftRate; }
  float RightRate() const { return mRightRate; }
  void SetYawPitch(float yaw, float pitch) {
    mYaw = yaw;
    mPitch = pitch;
  }

private:
  ~PhysicsImp() override = default;

  struct CollisionMesh {
    Mesh* mesh;
    InsideSphereResult* result;
  };

  void UpdateDerivedSizes();
  /// The collision meshes of the scene's Mesh list: not null, no walking
  /// body of their own, collision flag set.
  void GatherMeshes(SceneGraph* scene);
  void RebuildCache(const Vector3& p, float l0);
  /// The sweep passes of one sub-step from p along d (length l0). Returns
  /// the length lost to slides; d is the motion after the last slide.
  float SweepPasses(Vector3& p, Vector3& d, float l0);
  /// Adds the pending displacement to the node's first frame matrix; true
  /// when the node has one (the displacement is then written).
  bool WriteBack();

  // Parameters 1 to 24.
  float mGravityForce = -750.0f;
  float mMoveSpeed = 3879.69f;
  float mFriction = 0.502f;
  float mMass = 1.0f;
  float mBounce = 0.029f;
  float mAirResistance = 0.5f;
  float mGripThreshold = 25.0f;
  float mGripFaceAngle = -0.684f;
  float mAngleToFace = 0.0841f;
  float mAngleToGrip = 1.0f;
  bool mMoveFree = false;
  float mJumpUpForce = 350.77f;
  float mJumpScalar = 60.7f;
  float mAirControlFactor = 0.0936f;
  float mJumpEnableAngle = -0.684f;
  float mMoveEnableAngle = -0.56f;
  float mBorderSize = 0.1f;
  float mCacheFactor = 2.0f;
  float mRotateMaxSpeed = 0.003f;
  float mRotateQuadratic = 0.05f;
  float mRotateLinear = 0.13f;
  float mRotateDamping = 0.975f;
  float mRotXDeltaMouse = 0.007f;
  float mRotYDeltaMouse = 0.007f;

  float mMinPitch = -1.5707964f;
  float mMaxPitch = 1.5707964f;
  float mLastMouseX = 0, mLastMouseY = 0;
  uint32_t mJumpDelay = 500;
  Node* mNode = nullptr;

  static constexpr int kContactCount = 20;
  Vector3 mContacts[kContactCount] = {};
  Vector3 mVelocity = {0, 0, 0};
  Vector3 mInputMove = {0, 0, 0};
  Vector3 mPosition = {0, 0, 0};
  Vector3 mGravityVector = {0, 0, -750.0f};
  Vector3 mGravityDirection = {0, 0, -1.0f};
  Vector3 mSlideNormal = {0, 0, 0};
  Vector3 mTangent1 = {0, 0, 0}, mTangent2 = {0, 0, 0};
  Vector3 mPending = {0, 0, 0};
  Vector3 mCacheCentre = {0, 0, 0};
  float mQueryRadius = 0;
  float mCacheRadius = 0;
  float mRadius = 0, mContactDistance = 0, mReachDistance = 0, mGroundDistance = 0;
  float mNearest = 0;
  float mSubSeconds = 0;
  float mYaw = 0, mPitch = 0;
  float mRightHold = 0, mLeftHold = 0;
  float mLeftRate = 0, mRightRate = 0;
  int mPasses = 0;
  uint32_t mJumpTimer = 0;
  bool mNearGround = false;
  bool mContactSeen = false;
  bool mCacheBuilt = false;
  bool mSyncPending = true;

  int mLastSubSteps = 0;
  /// The collision meshes of the running step (refilled each step; the
  /// capacity stays).
  std::vector<CollisionMesh> mMeshes;
};

}  // namespace MRV2
