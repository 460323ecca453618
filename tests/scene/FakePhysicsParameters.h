// A base for fake walking physics in the scene tests: the 25 parameters
// kept as plain values.
#pragma once

#include "interfaces/Physics.h"

namespace MRV2Test {

// Stores walking parameters and hands them back unchanged, with no physics computed here. Each
// float setter writes one fixed slot of a shared array and the getter of the same name reads that
// slot, while the flag and the delay have fields of their own. No setter touches another
// parameter, so they can be called in any order, and a getter called before its setter gives zero
// or false. The storage is public, so code holding this type can also read or write it directly,
// without going through the virtual methods.
class FakePhysicsParameters : public MRV2::ElementBase<MRV2::Physics> {
public:
  // The core goes straight to the base class; the parameters need nothing from it, as their own
  // initializers set them.
  explicit FakePhysicsParameters(MRV2::Core* core) : ElementBase(core) {}
  // The slot numbers are written by hand, so a getter and its setter must name the same one and no
  // two parameters may share one. For example, SetGravityForce(9.5f) fills values[0], and only
  // GetGravityForce reads it back.
  float GetGravityForce() override { return values[0]; }
  // The value is stored as given, with no clamping or range check, so a negative number comes back
  // negative.
  void SetGravityForce(float value) override { values[0] = value; }
  float GetMoveSpeed() override { return values[1]; }
  void SetMoveSpeed(float value) override { values[1] = value; }
  float GetFriction() override { return values[2]; }
  void SetFriction(float value) override { values[2] = value; }
  float GetMass() override { return values[3]; }
  void SetMass(float value) override { values[3] = value; }
  float GetBounce() override { return values[4]; }
  void SetBounce(float value) override { values[4] = value; }
  float GetAirResistance() override { return values[5]; }
  void SetAirResistance(float value) override { values[5] = value; }
  float GetGripThreshold() override { return values[6]; }
  void SetGripThreshold(float value) override { values[6] = value; }
  float GetGripFaceAngle() override { return values[7]; }
  void SetGripFaceAngle(float value) override { values[7] = value; }
  float GetAngleToFace() override { return values[8]; }
  void SetAngleToFace(float value) override { values[8] = value; }
  float GetAngleToGrip() override { return values[9]; }
  void SetAngleToGrip(float value) override { values[9] = value; }
  float GetJumpUpForce() override { return values[10]; }
  void SetJumpUpForce(float value) override { values[10] = value; }
  float GetJumpScalar() override { return values[11]; }
  void SetJumpScalar(float value) override { values[11] = value; }
  float GetAirControlFactor() override { return values[12]; }
  void SetAirControlFactor(float value) override { values[12] = value; }
  float GetJumpEnableAngle() override { return values[13]; }
  void SetJumpEnableAngle(float value) override { values[13] = value; }
  float GetMoveEnableAngle() override { return values[14]; }
  void SetMoveEnableAngle(float value) override { values[14] = value; }
  float GetBorderSize() override { return values[15]; }
  void SetBorderSize(float value) override { values[15] = value; }
  float GetCacheFactor() override { return values[16]; }
  void SetCacheFactor(float value) override { values[16] = value; }
  float GetRotateMaxSpeed() override { return values[17]; }
  void SetRotateMaxSpeed(float value) override { values[17] = value; }
  float GetRotateQuadratic() override { return values[18]; }
  void SetRotateQuadratic(float value) override { values[18] = value; }
  float GetRotateLinear() override { return values[19]; }
  void SetRotateLinear(float value) override { values[19] = value; }
  float GetRotateDamping() override { return values[20]; }
  void SetRotateDamping(float value) override { values[20] = value; }
  float GetRotXDeltaMouse() override { return values[21]; }
  void SetRotXDeltaMouse(float value) override { values[21] = value; }
  // This pair uses the last slot, 22; another float parameter needs a larger array as well as a
  // new index.
  float GetRotYDeltaMouse() override { return values[22]; }
  void SetRotYDeltaMouse(float value) override { values[22] = value; }
  bool GetMoveFree() override { return moveFree; }
  void SetMoveFree(bool value) override { moveFree = value; }
  uint32_t GetJumpDelay() override { return jumpDelay; }
  // The parameter is unsigned, so an int of -1 passed here would be stored as 4294967295.
  void SetJumpDelay(uint32_t value) override { jumpDelay = value; }

  // Slots 0 to 22 are all in use, and the empty braces set every one to 0.0f. Without them the
  // getters could read indeterminate values.
  float values[23] = {};
  bool moveFree = false;
  uint32_t jumpDelay = 0;
};

}  // namespace MRV2Test
