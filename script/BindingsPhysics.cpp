// The walking-physics functions of a mesh: choosing the physics the scene
// steps, and the getter and setter of each of its 25 parameters. They are
// the last rows of the Mesh range, right after "GenerateUVBoxCoords".
#include <cstdint>

#include "core/Core.h"
#include "interfaces/Physics.h"
#include "scene/Mesh.h"
#include "scene/SceneGraph.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// The walking body of the receiving mesh, or null.
Physics* PhysicsOf(Element* element) {
  // The body is the mesh's attachment 1. A null return covers both a receiver that is no mesh and
  // a mesh whose attachment is no Physics, so callers need only one test.
  auto* mesh = KindCastAs<Mesh>(element);
  return mesh ? KindCastAs<Physics>(mesh->GetAttachment(1)) : nullptr;
}

// Looks the scene up through the Core on each call and keeps no pointer between calls. Null means
// there is no Core or it gave no scene graph, and both callers test for that.
SceneGraph* CoreScene() {
  Core* core = CurrentCore();
  return core ? KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph)) : nullptr;
}

// Makes this mesh's body the one the scene steps. It needs a scene, a body and a node on the mesh;
// if one of them is missing, the scene keeps its current physics and the call still returns 0.
int SetPhysicsCurrent(Element* element, Arguments*) {
  SceneGraph* scene = CoreScene();
  Physics* physics = PhysicsOf(element);
  // The static_cast relies on PhysicsOf: it returns a body only after the element has passed the
  // cast to Mesh. Without that test the element could be of another kind.
  Node* node = physics ? static_cast<Mesh*>(element)->GetNode() : nullptr;
  if (scene && node) {
    // The body gets its node before the scene gets the body, so the scene is never handed a body
    // that still refers to an earlier node or to none.
    physics->SetNode(node);
    scene->SetCurrentPhysics(physics);
  }
  RequestSceneRedraw();
  return 0;
}

// Compares pointers, so the answer is about this mesh's own body. If the scene steps the body of
// mesh A, A reads 1 and a mesh B with another body reads 0. Without a scene or a body no result is
// written, which is not the same as writing 0.
int GetPhysicsCurrent(Element* element, Arguments*, Variant* result) {
  SceneGraph* scene = CoreScene();
  Physics* physics = PhysicsOf(element);
  if (scene && physics) result->SetInteger(scene->GetCurrentPhysics() == physics ? 1 : 0);
  return 0;
}

// Serves the 23 float parameters. The getter is fixed at compile time, so each row points to its
// own instantiation and no lookup by name happens during the call. A mesh without a body gives no
// result.
template <float (Physics::*Get)()>
int GetFloat(Element* element, Arguments*, Variant* result) {
  if (Physics* physics = PhysicsOf(element)) result->SetFloat((physics->*Get)());
  return 0;
}

// Counterpart of GetFloat, with 0.0f as the fallback for the argument. The value goes to the
// mesh's own body whether or not the scene is stepping it, so a script can set parameters before
// it calls SetPhysicsCurrent. No redraw is requested here.
template <void (Physics::*Set)(float)>
int SetFloat(Element* element, Arguments* arguments) {
  if (Physics* physics = PhysicsOf(element)) (physics->*Set)(arguments->GetArgument(0)->GetFloat(0.0f));
  return 0;
}

// Has its own function because the value is a truth value: scripts get it as the integer 1 or 0.
int GetMoveFree(Element* element, Arguments*, Variant* result) {
  if (Physics* physics = PhysicsOf(element)) result->SetInteger(physics->GetMoveFree() ? 1 : 0);
  return 0;
}

int SetMoveFree(Element* element, Arguments* arguments) {
  // Each nonzero integer means true, so a script that passes -3 hands true to the body, just as 1
  // does. The fallback 0 means false.
  if (Physics* physics = PhysicsOf(element)) physics->SetMoveFree(ReadInteger(arguments->GetArgument(0), 0) != 0);
  return 0;
}

// Scripts receive integers as int, hence the cast; the float template cannot serve this parameter.
int GetJumpDelay(Element* element, Arguments*, Variant* result) {
  if (Physics* physics = PhysicsOf(element)) result->SetInteger(static_cast<int>(physics->GetJumpDelay()));
  return 0;
}

int SetJumpDelay(Element* element, Arguments* arguments) {
  if (Physics* physics = PhysicsOf(element))
    physics->SetJumpDelay(static_cast<uint32_t>(ReadInteger(arguments->GetArgument(0), 0)));
  return 0;
}

}  // namespace

// The rows name Kind::Mesh as the receiver, not Kind::Physics: a script addresses the mesh, and
// PhysicsOf finds the body on each call.
void RegisterMeshPhysicsMethods(ScriptEngine* engine) {
  // Two rows for the current physics come first, then 25 pairs, 52 rows in all. In each pair the
  // getter stands before the setter. Keep the order when editing, since position decides the
  // registration order. The argument letter must fit the reader: "f" goes with SetFloat, "n" with
  // SetMoveFree and SetJumpDelay, which read integers.
  RegisterRows(engine, {
      MethodRow("SetPhysicsCurrent", "", Kind::Mesh, &SetPhysicsCurrent),
      ResultRow("GetPhysicsCurrent", "", Kind::Mesh, &GetPhysicsCurrent),
      ResultRow("GetPhysicsGravityForce", "", Kind::Mesh, &GetFloat<&Physics::GetGravityForce>),
      MethodRow("SetPhysicsGravityForce", "f", Kind::Mesh, &SetFloat<&Physics::SetGravityForce>),
      ResultRow("GetPhysicsMoveSpeed", "", Kind::Mesh, &GetFloat<&Physics::GetMoveSpeed>),
      MethodRow("SetPhysicsMoveSpeed", "f", Kind::Mesh, &SetFloat<&Physics::SetMoveSpeed>),
      ResultRow("GetPhysicsFriction", "", Kind::Mesh, &GetFloat<&Physics::GetFriction>),
      MethodRow("SetPhysicsFriction", "f", Kind::Mesh, &SetFloat<&Physics::SetFriction>),
      ResultRow("GetPhysicsMass", "", Kind::Mesh, &GetFloat<&Physics::GetMass>),
      MethodRow("SetPhysicsMass", "f", Kind::Mesh, &SetFloat<&Physics::SetMass>),
      ResultRow("GetPhysicsBounce", "", Kind::Mesh, &GetFloat<&Physics::GetBounce>),
      MethodRow("SetPhysicsBounce", "f", Kind::Mesh, &SetFloat<&Physics::SetBounce>),
      ResultRow("GetPhysicsAirResistance", "", Kind::Mesh, &GetFloat<&Physics::GetAirResistance>),
      MethodRow("SetPhysicsAirResistance", "f", Kind::Mesh, &SetFloat<&Physics::SetAirResistance>),
      ResultRow("GetPhysicsGripThreshold", "", Kind::Mesh, &GetFloat<&Physics::GetGripThreshold>),
      MethodRow("SetPhysicsGripThreshold", "f", Kind::Mesh, &SetFloat<&Physics::SetGripThreshold>),
      ResultRow("GetPhysicsGripFaceAngle", "", Kind::Mesh, &GetFloat<&Physics::GetGripFaceAngle>),
      MethodRow("SetPhysicsGripFaceAngle", "f", Kind::Mesh, &SetFloat<&Physics::SetGripFaceAngle>),
      ResultRow("GetPhysicsAngleToFace", "", Kind::Mesh, &GetFloat<&Physics::GetAngleToFace>),
      MethodRow("SetPhysicsAngleToFace", "f", Kind::Mesh, &SetFloat<&Physics::SetAngleToFace>),
      ResultRow("GetPhysicsAngleToGrip", "", Kind::Mesh, &GetFloat<&Physics::GetAngleToGrip>),
      MethodRow("SetPhysicsAngleToGrip", "f", Kind::Mesh, &SetFloat<&Physics::SetAngleToGrip>),
      ResultRow("GetPhysicsMoveFree", "", Kind::Mesh, &GetMoveFree),
      MethodRow("SetPhysicsMoveFree", "n", Kind::Mesh, &SetMoveFree),
      ResultRow("GetPhysicsJumpUpForce", "", Kind::Mesh, &GetFloat<&Physics::GetJumpUpForce>),
      MethodRow("SetPhysicsJumpUpForce", "f", Kind::Mesh, &SetFloat<&Physics::SetJumpUpForce>),
      ResultRow("GetPhysicsJumpScalar", "", Kind::Mesh, &GetFloat<&Physics::GetJumpScalar>),
      MethodRow("SetPhysicsJumpScalar", "f", Kind::Mesh, &SetFloat<&Physics::SetJumpScalar>),
      ResultRow("GetPhysicsAirControlFactor", "", Kind::Mesh, &GetFloat<&Physics::GetAirControlFactor>),
      MethodRow("SetPhysicsAirControlFactor", "f", Kind::Mesh, &SetFloat<&Physics::SetAirControlFactor>),
      ResultRow("GetPhysicsJumpEnableAngle", "", Kind::Mesh, &GetFloat<&Physics::GetJumpEnableAngle>),
      MethodRow("SetPhysicsJumpEnableAngle", "f", Kind::Mesh, &SetFloat<&Physics::SetJumpEnableAngle>),
      ResultRow("GetPhysicsMoveEnableAngle", "", Kind::Mesh, &GetFloat<&Physics::GetMoveEnableAngle>),
      MethodRow("SetPhysicsMoveEnableAngle", "f", Kind::Mesh, &SetFloat<&Physics::SetMoveEnableAngle>),
      ResultRow("GetPhysicsBorderSize", "", Kind::Mesh, &GetFloat<&Physics::GetBorderSize>),
      MethodRow("SetPhysicsBorderSize", "f", Kind::Mesh, &SetFloat<&Physics::SetBorderSize>),
      ResultRow("GetPhysicsCacheFactor", "", Kind::Mesh, &GetFloat<&Physics::GetCacheFactor>),
      MethodRow("SetPhysicsCacheFactor", "f", Kind::Mesh, &SetFloat<&Physics::SetCacheFactor>),
      ResultRow("GetPhysicsRotateMaxSpeed", "", Kind::Mesh, &GetFloat<&Physics::GetRotateMaxSpeed>),
      MethodRow("SetPhysicsRotateMaxSpeed", "f", Kind::Mesh, &SetFloat<&Physics::SetRotateMaxSpeed>),
      ResultRow("GetPhysicsRotateQuadratic", "", Kind::Mesh, &GetFloat<&Physics::GetRotateQuadratic>),
      MethodRow("SetPhysicsRotateQuadratic", "f", Kind::Mesh, &SetFloat<&Physics::SetRotateQuadratic>),
      ResultRow("GetPhysicsRotateLinear", "", Kind::Mesh, &GetFloat<&Physics::GetRotateLinear>),
      MethodRow("SetPhysicsRotateLinear", "f", Kind::Mesh, &SetFloat<&Physics::SetRotateLinear>),
      ResultRow("GetPhysicsRotateDamping", "", Kind::Mesh, &GetFloat<&Physics::GetRotateDamping>),
      MethodRow("SetPhysicsRotateDamping", "f", Kind::Mesh, &SetFloat<&Physics::SetRotateDamping>),
      ResultRow("GetPhysicsRotXDeltaMouse", "", Kind::Mesh, &GetFloat<&Physics::GetRotXDeltaMouse>),
      MethodRow("SetPhysicsRotXDeltaMouse", "f", Kind::Mesh, &SetFloat<&Physics::SetRotXDeltaMouse>),
      ResultRow("GetPhysicsRotYDeltaMouse", "", Kind::Mesh, &GetFloat<&Physics::GetRotYDeltaMouse>),
      MethodRow("SetPhysicsRotYDeltaMouse", "f", Kind::Mesh, &SetFloat<&Physics::SetRotYDeltaMouse>),
      ResultRow("GetPhysicsJumpDelay", "", Kind::Mesh, &GetJumpDelay),
      MethodRow("SetPhysicsJumpDelay", "n", Kind::Mesh, &SetJumpDelay),
  });
}

}  // namespace MRV2
