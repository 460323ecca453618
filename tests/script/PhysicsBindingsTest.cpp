// The walking-physics functions of a mesh, run as script text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/String.h"
#include "interfaces/Physics.h"
#include "physics/PhysicsKinds.h"
#include "scene/PrimitiveSphere.h"
#include "script/SceneGraphScript.h"
#include "tests/script/SceneGraphUtilTestSupport.h"

namespace {

using namespace MRV2;

class PhysicsBindingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The physics kinds must be registered before the loop below asks the core to create a
    // Kind::Physics body.
    RegisterPhysicsKinds(s.core.Creators());
    service = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(s.core->Create(Kind::SceneGraphScript, 0)));
    ASSERT_TRUE(service);
    service->PrepareScene();
    MRV2Test::MeshShape triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.indices = {0, 1, 2};
    // Meshes 0 and 1 carry a body on a sphere of radius 3; mesh 2 none.
    for (int i = 0; i < 3; ++i) {
      // Meshes 1 and 2 both sit on nodes named "other", so the tests address meshes by index, as
      // in Mesh(0).
      Mesh* mesh = s.AddMesh(s.AddNode(i == 0 ? "first" : "other"), triangle);
      meshes[i] = mesh;
      if (i == 2) continue;
      auto* sphere = static_cast<PrimitiveSphere*>(s.core->Create(Kind::PrimitiveSphere, 0));
      sphere->SetRadius(3);
      mesh->SetBoundingSphere(sphere);
      // Slot 1 is where PhysicsOf looks for the body, so both must use the same number.
      mesh->SetAttachment(1, s.core->Create(Kind::Physics, 0));
    }
  }
  // The scene gives up its current body before the service is released; the scene itself goes
  // last, with the member s.
  void TearDown() override {
    s.scene->SetCurrentPhysics(nullptr);
    service.Reset();
  }

  struct Outcome {
    int exec;
    std::string result;
  };
  // Each run gets a fresh result string, so no text is left over from an earlier call. A null text
  // becomes "", which means a call without a result and one with an empty result look the same
  // here.
  Outcome Run(const std::string& text) {
    Ref<String> result(KindCastAs<String>(s.core->Create(Kind::String, 0)));
    int exec = service->Execute(text.c_str(), result.get(), 0);
    return {exec, result->GetText() ? result->GetText() : ""};
  }
  Physics* PhysicsOf(int i) { return KindCastAs<Physics>(meshes[i]->GetAttachment(1)); }

  // Declared before service, so it is destroyed after it and the core outlives the service created
  // from it.
  MRV2Test::UtilScene s;
  Ref<SceneGraphScript> service;
  Mesh* meshes[3] = {};
};

TEST_F(PhysicsBindingsTest, EveryParameterSetsAndGets) {
  const char* const floats[] = {"GravityForce",    "MoveSpeed",       "Friction",        "Mass",
                                "Bounce",          "AirResistance",   "GripThreshold",   "GripFaceAngle",
                                "AngleToFace",     "AngleToGrip",     "JumpUpForce",     "JumpScalar",
                                "AirControlFactor", "JumpEnableAngle", "MoveEnableAngle", "BorderSize",
                                "CacheFactor",     "RotateMaxSpeed",  "RotateQuadratic", "RotateLinear",
                                "RotateDamping",   "RotXDeltaMouse",  "RotYDeltaMouse"};
  // The value grows by 1.25 per name, from -2.5 for the first to 25 for the last of the 23. These
  // are multiples of 0.25, so neither the float nor the six decimals of to_string round them.
  float value = -2.5f;
  for (const char* name : floats) {
    const std::string set = std::string("Mesh(0).SetPhysics") + name + "(" + std::to_string(value) + ")";
    ASSERT_EQ(Run(set).exec, 0) << set;
    const Outcome got = Run(std::string("Mesh(0).GetPhysics") + name + "()");
    ASSERT_EQ(got.exec, 0) << name;
    EXPECT_FLOAT_EQ(std::strtof(got.result.c_str(), nullptr), value) << name;
    value += 1.25f;
  }
  // Read after all the other setters have run, so this also shows that none of them wrote over the
  // first parameter. Reading the body directly checks the values without the script getters.
  EXPECT_FLOAT_EQ(PhysicsOf(0)->GetGravityForce(), -2.5f);
  EXPECT_FLOAT_EQ(PhysicsOf(0)->GetRotYDeltaMouse(), -2.5f + 22 * 1.25f);
  EXPECT_FLOAT_EQ(PhysicsOf(1)->GetGravityForce(), -750.0f) << "only the receiver changes";
  // Integers: MoveFree stores value != 0, JumpDelay the value.
  ASSERT_EQ(Run("Mesh(0).SetPhysicsMoveFree(5)").exec, 0);
  EXPECT_TRUE(PhysicsOf(0)->GetMoveFree());
  EXPECT_EQ(Run("Mesh(0).GetPhysicsMoveFree()").result, "1");
  ASSERT_EQ(Run("Mesh(0).SetPhysicsMoveFree(0)").exec, 0);
  EXPECT_EQ(Run("Mesh(0).GetPhysicsMoveFree()").result, "0");
  ASSERT_EQ(Run("Mesh(0).SetPhysicsJumpDelay(1250)").exec, 0);
  EXPECT_EQ(Run("Mesh(0).GetPhysicsJumpDelay()").result, "1250");
  // A nested call that yields no number stores 0.
  ASSERT_EQ(Run("Mesh(0).SetPhysicsJumpDelay(Mesh(2).GetPhysicsJumpDelay())").exec, 0);
  // Mesh 2 has no body, so the inner getter gives nothing; the 1250 stored before must be replaced
  // by 0, not kept.
  EXPECT_EQ(PhysicsOf(0)->GetJumpDelay(), 0u);
  // Values cross unchanged: no clamp.
  ASSERT_EQ(Run("Mesh(0).SetPhysicsFriction(-40)").exec, 0);
  EXPECT_EQ(PhysicsOf(0)->GetFriction(), -40.0f);
}

TEST_F(PhysicsBindingsTest, AMeshWithoutABodyDoesNothing) {
  const char* const texts[] = {"Mesh(2).GetPhysicsGravityForce()", "Mesh(2).GetPhysicsMoveFree()",
                               "Mesh(2).GetPhysicsJumpDelay()", "Mesh(2).GetPhysicsCurrent()"};
  for (const char* text : texts) {
    const Outcome outcome = Run(text);
    EXPECT_EQ(outcome.exec, 0) << text;
    EXPECT_EQ(outcome.result, "") << text << ": no result";
  }
  EXPECT_EQ(Run("Mesh(2).SetPhysicsGravityForce(3)").exec, 0);
  // The setter succeeds but must not create a body for the mesh.
  EXPECT_EQ(meshes[2]->GetAttachment(1), nullptr);
}

TEST_F(PhysicsBindingsTest, ChoosingTheCurrentBody) {
  EXPECT_EQ(Run("Mesh(0).GetPhysicsCurrent()").result, "0");
  ASSERT_EQ(Run("Mesh(0).SetPhysicsCurrent()").exec, 0);
  // The scene holds one current body, so choosing mesh 1 further down turns mesh 0's answer back
  // to "0" without a call on mesh 0.
  EXPECT_EQ(s.scene->GetCurrentPhysics(), PhysicsOf(0));
  // Choosing a body also gives it the node of its mesh.
  EXPECT_EQ(PhysicsOf(0)->GetNode(), meshes[0]->GetNode());
  EXPECT_EQ(Run("Mesh(0).GetPhysicsCurrent()").result, "1");
  ASSERT_EQ(Run("Mesh(1).SetPhysicsCurrent()").exec, 0);
  EXPECT_EQ(Run("Mesh(0).GetPhysicsCurrent()").result, "0");
  EXPECT_EQ(Run("Mesh(1).GetPhysicsCurrent()").result, "1");
  // Without a node nothing changes, but the redraw is asked for.
  meshes[0]->SetNode(nullptr);
  // The earlier choices asked for redraws too; setting the count here makes the 2 below the result
  // of this call alone.
  s.scene->RequestRedraw(0, 1);
  ASSERT_EQ(Run("Mesh(0).SetPhysicsCurrent()").exec, 0);
  // Mesh 0 still has its body but no node, so the choice made for mesh 1 stays.
  EXPECT_EQ(s.scene->GetCurrentPhysics(), PhysicsOf(1));
  EXPECT_EQ(s.scene->GetRedrawCount(), 2);
  // A mesh without a body: the redraw only.
  s.scene->RequestRedraw(0, 1);
  ASSERT_EQ(Run("Mesh(2).SetPhysicsCurrent()").exec, 0);
  EXPECT_EQ(s.scene->GetCurrentPhysics(), PhysicsOf(1));
  EXPECT_EQ(s.scene->GetRedrawCount(), 2);
}

}  // namespace
