#pragma once

#include <cstdint>

#include "core/Element.h"

namespace MRV2 {

class Node;

/// The first-person walking body (kind 50): it moves its node through the
/// scene with gravity, jumping and sliding against collision meshes. A Mesh
/// holds one as attachment 1; the scene graph steps its current physics once
/// per frame. Answers IO (13): the physics record inside the Mesh record.
/// Engine thread only.
///
/// The 25 tuning parameters come first, each getter before its setter;
/// setters store any value without a range check.
class Physics : public Element {
public:
  static constexpr int kKind = Kind::Physics;
  /// Acceleration along z (default -750); setting it also sets the
  /// gravity vector (0, 0, g) and its direction.
  virtual float GetGravityForce() = 0;
  virtual void SetGravityForce(float value) = 0;
  /// Acceleration of one walking key (default 3879.69).
  virtual float GetMoveSpeed() = 0;
  virtual void SetMoveSpeed(float value) = 0;
  /// Friction term of the slide response (default 0.502).
  virtual float GetFriction() = 0;
  virtual void SetFriction(float value) = 0;
  /// Factor on gravity while standing on seen ground (default 1).
  virtual float GetMass() = 0;
  virtual void SetMass(float value) = 0;
  /// Share of a blocked motion's normal part sent back (default 0.029).
  virtual float GetBounce() = 0;
  virtual void SetBounce(float value) = 0;
  /// Velocity factor per second (default 0.5).
  virtual float GetAirResistance() = 0;
  virtual void SetAirResistance(float value) = 0;
  /// Speed under which a slide on floor-like ground stops (default 25).
  virtual float GetGripThreshold() = 0;
  virtual void SetGripThreshold(float value) = 0;
  /// Cosine below which ground counts as floor for gripping (default -0.684).
  virtual float GetGripFaceAngle() = 0;
  virtual void SetGripFaceAngle(float value) = 0;
  /// Factor on the blocked length in the friction term (default 0.0841).
  virtual float GetAngleToFace() = 0;
  virtual void SetAngleToFace(float value) = 0;
  /// Kept and saved; nothing reads it (default 1).
  virtual float GetAngleToGrip() = 0;
  virtual void SetAngleToGrip(float value) = 0;
  /// Kept and saved; nothing reads it (default false).
  virtual bool GetMoveFree() = 0;
  virtual void SetMoveFree(bool value) = 0;
  /// Upward acceleration of a jump (default 350.77).
  virtual float GetJumpUpForce() = 0;
  virtual void SetJumpUpForce(float value) = 0;
  /// Factor on JumpUpForce (default 60.7).
  virtual float GetJumpScalar() = 0;
  virtual void SetJumpScalar(float value) = 0;
  /// Factor on input off walkable ground and while jumping (default 0.0936).
  virtual float GetAirControlFactor() = 0;
  virtual void SetAirControlFactor(float value) = 0;
  /// Cosine a jump needs the contact normal below (default -0.684).
  virtual float GetJumpEnableAngle() = 0;
  virtual void SetJumpEnableAngle(float value) = 0;
  /// Cosine full walking needs the contact normal at or below (default -0.56).
  virtual float GetMoveEnableAngle() = 0;
  virtual void SetMoveEnableAngle(float value) = 0;
  /// Skin around the mover's sphere (default 0.1); setting it recomputes
  /// the contact, reach, ground and cache sizes.
  virtual float GetBorderSize() = 0;
  virtual void SetBorderSize(float value) = 0;
  /// Cache radius over ground distance (default 2); setting it
  /// recomputes the derived sizes.
  virtual float GetCacheFactor() = 0;
  virtual void SetCacheFactor(float value) = 0;
  /// Cap of a turning key's rate, radians per millisecond (default 0.003).
  virtual float GetRotateMaxSpeed() = 0;
  virtual void SetRotateMaxSpeed(float value) = 0;
  /// Quadratic term of the turn angle over hold time (default 0.05).
  virtual float GetRotateQuadratic() = 0;
  virtual void SetRotateQuadratic(float value) = 0;
  /// Linear term of the turn angle over hold time (default 0.13).
  virtual float GetRotateLinear() = 0;
  virtual void SetRotateLinear(float value) = 0;
  /// Per-millisecond factor on a released key's turning rate (default 0.975).
  virtual float GetRotateDamping() = 0;
  virtual void SetRotateDamping(float value) = 0;
  /// Yaw per normalised mouse x movement, times 500 (default 0.007).
  virtual float GetRotXDeltaMouse() = 0;
  virtual void SetRotXDeltaMouse(float value) = 0;
  /// Pitch per normalised mouse y movement, times 500 (default 0.007).
  virtual float GetRotYDeltaMouse() = 0;
  virtual void SetRotYDeltaMouse(float value) = 0;
  /// Milliseconds that must pass (strictly more) between jumps (default 500).
  virtual uint32_t GetJumpDelay() = 0;
  virtual void SetJumpDelay(uint32_t milliseconds) = 0;
  /// The node the physics moves (no reference added), or null.
  virtual Node* GetNode() = 0;
  /// References node, releases the old one, and takes the mover's radius
  /// from the bounding spheres of the meshes attached to node (the last
  /// such mesh decides; none keeps the radius). 0.
  virtual int SetNode(Node* node) = 0;
  /// Moves the node for elapsedMs of walking (at most 200 are used). The
  /// result is not used.
  virtual int Step(unsigned elapsedMs) = 0;
  /// Makes the next step re-derive the heading from the node's matrix. 0.
  virtual int SyncFromNode() = 0;
};

}  // namespace MRV2
