// The walking body: its parameters and record, the geometry its sweep rests
// on, the sweep itself, the slide, the input and the per-frame step.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "physics/CollisionGeometry.h"
#include "tests/physics/WalkTestSupport.h"

namespace MRV2Test {
namespace {

using MRV2::PhysicsImp;
using MRV2::Vector3;

// The cast holds because the tests create their Physics elements through the core, which makes
// them as PhysicsImp; it gives access to derived state that the interface does not show.
PhysicsImp* Imp(const MRV2::Ref<MRV2::Physics>& p) { return static_cast<PhysicsImp*>(p.get()); }

// Returns what the element writes, in full. The stream has to go back to position 0 first, because
// writing has moved it to the end.
std::vector<unsigned char> RecordOf(MRV2::Core* core, MRV2::Element* element) {
  auto memory = Make<MRV2::MemoryStream>(core);
  auto* stream = MRV2::InterfaceOf<MRV2::Stream>(memory.get());
  MRV2::InterfaceOf<MRV2::IO>(element)->Write(stream, nullptr);
  int size = 0;
  stream->GetSize(&size);
  std::vector<unsigned char> out(static_cast<size_t>(size));
  stream->Seek(0);
  if (size) stream->Read(out.data(), size);
  return out;
}

// Returns the status of Read, 0 for success. An empty byte list skips SetData, so the element
// reads from a stream without content.
int LoadRecord(MRV2::Core* core, MRV2::Element* element, const std::vector<unsigned char>& bytes) {
  auto memory = Make<MRV2::MemoryStream>(core);
  if (!bytes.empty()) memory->SetData(bytes.data(), static_cast<int>(bytes.size()));
  return MRV2::InterfaceOf<MRV2::IO>(element)->Read(MRV2::InterfaceOf<MRV2::Stream>(memory.get()), nullptr);
}

float FloatAt(const std::vector<unsigned char>& bytes, size_t offset) {
  float value;
  // Copied by bytes because record offsets such as 2 and 38 need not be aligned for a float.
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// ---- Element, parameters and record ------------------------------------------

TEST(Physics, DefaultsAndDerivedState) {
  PhysicsCore core;
  auto p = Make<MRV2::Physics>(core.get());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetKind(), 50);
  EXPECT_NE(MRV2::InterfaceOf<MRV2::IO>(p.get()), nullptr);
  EXPECT_EQ(p->GetInterface(12), nullptr);
  EXPECT_EQ(p->GetArgument(), 0);
  EXPECT_EQ(p->SetArgument(3), 1);
  // A table of getters as member pointers, so one loop compares every float parameter. The
  // comparison is exact, because the defaults are stored values and not computed ones.
  const struct {
    float (MRV2::Physics::*get)();
    float value;
  } defaults[] = {{&MRV2::Physics::GetGravityForce, -750.0f},  {&MRV2::Physics::GetMoveSpeed, 3879.69f},
                  {&MRV2::Physics::GetFriction, 0.502f},       {&MRV2::Physics::GetMass, 1.0f},
                  {&MRV2::Physics::GetBounce, 0.029f},         {&MRV2::Physics::GetAirResistance, 0.5f},
                  {&MRV2::Physics::GetGripThreshold, 25.0f},   {&MRV2::Physics::GetGripFaceAngle, -0.684f},
                  {&MRV2::Physics::GetAngleToFace, 0.0841f},   {&MRV2::Physics::GetAngleToGrip, 1.0f},
                  {&MRV2::Physics::GetJumpUpForce, 350.77f},   {&MRV2::Physics::GetJumpScalar, 60.7f},
                  {&MRV2::Physics::GetAirControlFactor, 0.0936f}, {&MRV2::Physics::GetJumpEnableAngle, -0.684f},
                  {&MRV2::Physics::GetMoveEnableAngle, -0.56f}, {&MRV2::Physics::GetBorderSize, 0.1f},
                  {&MRV2::Physics::GetCacheFactor, 2.0f},      {&MRV2::Physics::GetRotateMaxSpeed, 0.003f},
                  {&MRV2::Physics::GetRotateQuadratic, 0.05f}, {&MRV2::Physics::GetRotateLinear, 0.13f},
                  {&MRV2::Physics::GetRotateDamping, 0.975f},  {&MRV2::Physics::GetRotXDeltaMouse, 0.007f},
                  {&MRV2::Physics::GetRotYDeltaMouse, 0.007f}};
  for (const auto& d : defaults) EXPECT_EQ((p.get()->*d.get)(), d.value);
  uint32_t bits;
  float speed = p->GetMoveSpeed();
  std::memcpy(&bits, &speed, 4);
  EXPECT_EQ(bits, 0x45727B0Au);
  EXPECT_FALSE(p->GetMoveFree());
  EXPECT_EQ(p->GetJumpDelay(), 500u);
  EXPECT_EQ(p->GetNode(), nullptr);
  // The sizes are derived by setters and by a node with a sphere. None of these has run on a fresh
  // body, so the sizes stay 0 even though the border size is already 0.1.
  const MRV2::PhysicsSizes sizes = Imp(p)->Sizes();
  EXPECT_EQ(sizes.radius, 0);
  EXPECT_EQ(sizes.groundDistance, 0) << "a fresh body keeps its derived sizes 0";
  EXPECT_EQ(Imp(p)->GravityDirection().z, -1.0f);
}

TEST(Physics, SettersDeriveGravityAndSizes) {
  PhysicsCore core;
  auto p = Make<MRV2::Physics>(core.get());
  const struct {
    float gravity, direction;
  } gravity[] = {{0, 0}, {5, 1}, {-3, -1}};
  // Only the sign of the force goes into the direction, and its size is dropped: 5 gives 1, -3
  // gives -1, and 0 gives a zero vector rather than a leftover direction.
  for (const auto& g : gravity) {
    p->SetGravityForce(g.gravity);
    EXPECT_EQ(Imp(p)->GravityDirection().x, 0);
    EXPECT_EQ(Imp(p)->GravityDirection().z, g.direction) << g.gravity;
  }
  // Radius 1 from a bounding sphere, then the skin.
  WalkWorld world;
  PhysicsImp* body = world.AddBody(0, 0, 0, 1);
  body->SetBorderSize(0.5f);
  // With radius 1 and border 0.5 the distances add one, two and four borders: 1.5, 2 and 3. The
  // cache radius is the ground distance times the cache factor, 3 x 2 = 6, and 9 once the factor
  // is 3.
  MRV2::PhysicsSizes s = body->Sizes();
  EXPECT_FLOAT_EQ(s.contactDistance, 1.5f);
  EXPECT_FLOAT_EQ(s.reachDistance, 2.0f);
  EXPECT_FLOAT_EQ(s.groundDistance, 3.0f);
  EXPECT_FLOAT_EQ(s.cacheRadius, 6.0f);
  body->SetCacheFactor(3);
  EXPECT_FLOAT_EQ(body->Sizes().cacheRadius, 9.0f);
}

TEST(Physics, SetNodeTakesTheLastSphereAndReleasesTheNode) {
  WalkWorld world;
  MRV2::Node* node = world.AddNode(0, 0, 0);
  // The two spheres are added in the order 10, 20, so a result of 20 shows that the last one
  // decides and that radii are not summed.
  for (float r : {10.0f, 20.0f}) {
    auto mesh = Make<MRV2::Mesh>(world.Core());
    auto sphere = Make<MRV2::PrimitiveSphere>(world.Core());
    sphere->SetRadius(r);
    mesh->SetBoundingSphere(sphere.get());
    mesh->SetNode(node);
  }
  auto bare = Make<MRV2::Mesh>(world.Core());
  bare->SetNode(node);  // no sphere: does not decide
  auto p = Make<MRV2::Physics>(world.Core());
  // The count is taken before the body knows the node, so the checks below can tell the body's own
  // reference from those the meshes may hold.
  const int before = node->GetRefCount();
  p->SetNode(node);
  EXPECT_EQ(node->GetRefCount(), before + 1);
  EXPECT_EQ(p->GetNode(), node);
  EXPECT_FLOAT_EQ(Imp(p)->Sizes().radius, 20.0f);
  EXPECT_FLOAT_EQ(Imp(p)->Sizes().groundDistance, 20.4f);
  MRV2::Node* empty = world.AddNode(0, 0, 0);
  p->SetNode(empty);
  EXPECT_FLOAT_EQ(Imp(p)->Sizes().radius, 20.0f) << "a node without a sphere keeps the radius";
  // Taking another node must give back the reference on the old one, or the count would stay one
  // too high.
  EXPECT_EQ(node->GetRefCount(), before);
  p->SetNode(nullptr);
  EXPECT_EQ(p->GetNode(), nullptr);
}

TEST(Physics, RecordIsByteExactAndReadsBack) {
  PhysicsCore core;
  LiveElements live;
  {
    auto p = Make<MRV2::Physics>(core.get());
    std::vector<unsigned char> record = RecordOf(core.get(), p.get());
    // The layout is 2 leading bytes, ten floats from offset 2, 2 bytes at 42, thirteen floats from
    // 44 and the 4-byte jump delay at 96, which makes 100. Saved data depends on these offsets, so
    // a changed order breaks it.
    ASSERT_EQ(record.size(), 100u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], 0);
    EXPECT_EQ(FloatAt(record, 2), -750.0f);
    EXPECT_EQ(FloatAt(record, 38), 1.0f) << "AngleToGrip";
    EXPECT_EQ(record[42], 0);
    EXPECT_EQ(record[43], 0);
    EXPECT_EQ(FloatAt(record, 44), 350.77f);
    EXPECT_EQ(FloatAt(record, 92), 0.007f) << "RotYDeltaMouse";
    // The default delay 500 is 0x01F4, stored with the low byte first.
    EXPECT_EQ(record[96], 0xF4);
    EXPECT_EQ(record[97], 0x01);

    // Every value changed, then read into a fresh body.
    float value = 1.5f;
    // The setters stand in record order and each gets its own value, so two swapped fields would
    // show. JumpUpForce is the eleventh, hence 1.5 + 10 x 1.25 = 14 at offset 44. Steps of 1.25
    // are exact in a float.
    for (auto set : {&MRV2::Physics::SetGravityForce, &MRV2::Physics::SetMoveSpeed, &MRV2::Physics::SetFriction,
                     &MRV2::Physics::SetMass, &MRV2::Physics::SetBounce, &MRV2::Physics::SetAirResistance,
                     &MRV2::Physics::SetGripThreshold, &MRV2::Physics::SetGripFaceAngle,
                     &MRV2::Physics::SetAngleToFace, &MRV2::Physics::SetAngleToGrip, &MRV2::Physics::SetJumpUpForce,
                     &MRV2::Physics::SetJumpScalar, &MRV2::Physics::SetAirControlFactor,
                     &MRV2::Physics::SetJumpEnableAngle, &MRV2::Physics::SetMoveEnableAngle,
                     &MRV2::Physics::SetBorderSize, &MRV2::Physics::SetCacheFactor,
                     &MRV2::Physics::SetRotateMaxSpeed, &MRV2::Physics::SetRotateQuadratic,
                     &MRV2::Physics::SetRotateLinear, &MRV2::Physics::SetRotateDamping,
                     &MRV2::Physics::SetRotXDeltaMouse, &MRV2::Physics::SetRotYDeltaMouse}) {
      (p.get()->*set)(value);
      value += 1.25f;
    }
    p->SetMoveFree(true);
    p->SetJumpDelay(123456);
    record = RecordOf(core.get(), p.get());
    ASSERT_EQ(record.size(), 100u);
    EXPECT_EQ(record[42], 1);
    EXPECT_EQ(FloatAt(record, 2), 1.5f);
    EXPECT_EQ(FloatAt(record, 44), 1.5f + 10 * 1.25f);
    auto copy = Make<MRV2::Physics>(core.get());
    ASSERT_EQ(LoadRecord(core.get(), copy.get(), record), 0);
    EXPECT_EQ(RecordOf(core.get(), copy.get()), record);
    EXPECT_TRUE(copy->GetMoveFree());
    EXPECT_EQ(copy->GetJumpDelay(), 123456u);
    // The first value written to gravity was 1.5, so the direction turns from -1 to 1. Had reading
    // only stored the number, the copy would still point down.
    EXPECT_EQ(Imp(copy)->GravityDirection().z, 1.0f) << "the setters run while reading";

    // Any version is accepted; a nonzero MoveFree reads as true.
    record[0] = 7;
    record[42] = 9;
    ASSERT_EQ(LoadRecord(core.get(), copy.get(), record), 0);
    EXPECT_TRUE(copy->GetMoveFree());
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Physics, ShortRecordAnswersNonzeroAndZeroesWhatDidNotArrive) {
  PhysicsCore core;
  auto source = Make<MRV2::Physics>(core.get());
  const std::vector<unsigned char> whole = RecordOf(core.get(), source.get());
  // The lengths fall on and around field borders. Gravity fills bytes 2 to 5, so 5 bytes cut it
  // and 6 would complete it; the last mouse factor ends at byte 95, so 96 is the first length that
  // has it whole.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{41}, size_t{42}, size_t{43}, size_t{44},
                     size_t{95}, size_t{96}, size_t{99}}) {
    auto p = Make<MRV2::Physics>(core.get());
    std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_NE(LoadRecord(core.get(), p.get(), part), 0) << cut;
    // The delay starts as 500 and its four bytes are incomplete in every case. Reading 0 proves
    // that the missing field was overwritten and not left at its default.
    EXPECT_EQ(p->GetJumpDelay(), 0u) << cut;
    if (cut < 96) EXPECT_EQ(p->GetRotYDeltaMouse(), 0.0f) << cut;
    if (cut >= 6) EXPECT_EQ(p->GetGravityForce(), -750.0f) << cut;
    if (cut < 6) EXPECT_EQ(p->GetGravityForce(), 0.0f) << cut;
  }
}

// ---- Geometry ---------------------------------------------------------------

TEST(CollisionGeometry, VectorHelpers) {
  // A zero vector has no direction and must stay zero instead of dividing by its length.
  const struct {
    Vector3 in, out;
  } normalized[] = {{{0, 0, 0}, {0, 0, 0}}, {{3, 0, 4}, {0.6f, 0, 0.8f}}};
  for (const auto& c : normalized) {
    Vector3 out;
    MRV2::Vec3Normalize(out, c.in);
    EXPECT_FLOAT_EQ(out.x, c.out.x);
    EXPECT_FLOAT_EQ(out.z, c.out.z);
  }
  // The result is perpendicular but not always of unit length: (0, 2, 0) gives (1, 0, 1). A caller
  // that needs a unit vector has to normalise it.
  const struct {
    Vector3 n, out;
  } perpendicular[] = {{{0, 0, 1}, {1, 0, -0.0f}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 2, 0}, {1, 0, 1}}};
  for (const auto& c : perpendicular) {
    Vector3 out;
    MRV2::PerpendicularOf(c.n.x, c.n.y, c.n.z, out);
    EXPECT_EQ(out.x, c.out.x);
    EXPECT_EQ(out.y, c.out.y);
    EXPECT_EQ(out.z, c.out.z);
    EXPECT_NEAR(out.x * c.n.x + out.y * c.n.y + out.z * c.n.z, 0, 1e-6);
  }
  // Parallel segments start from s = 0, then clamp by the other segment.
  float s = -1, t = -1;
  MRV2::SegmentClosestParameters(s, t, 5, 5, 1, 2, -1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(t, 1);
  // The yaw matrix takes forward (0, 1, 0) to (sin, cos, 0).
  MRV2::Matrix4x4 m;
  MRV2::AxisAngleMatrix(0, 0, 1, 0.5f, m);
  Vector3 f;
  MRV2::TransformVector(f, Vector3{0, 1, 0}, m);
  EXPECT_FLOAT_EQ(f.x, std::sin(0.5f));
  EXPECT_FLOAT_EQ(f.y, std::cos(0.5f));
  EXPECT_EQ(m[15], 1);
}

TEST(CollisionGeometry, TriangleDistanceAndLineHit) {
  const Vector3 tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  // Above or below the face the distance is the height, without a sign. Beyond a corner it is the
  // distance to that corner: (-3, -4, 0) is 5 from the origin, and (6, 0, 0) is 2 from (4, 0, 0).
  const struct {
    Vector3 p;
    float distance;
  } cases[] = {{{1, 1, 3}, 3}, {{1, 1, -2}, 2}, {{2, -3, 0}, 3}, {{-3, -4, 0}, 5}, {{6, 0, 0}, 2}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(MRV2::PointTriangleDistance(tri, c.p), c.distance) << c.p.x;
  const Vector3 flat[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  // For a triangle shrunk to one point the function answers 0, however far away the point is, so
  // callers can't read this 0 as contact.
  EXPECT_EQ(MRV2::PointTriangleDistance(flat, Vector3{5, 5, 5}), 0);
  // The prism extends the triangle along its normal without limit, so a height of 9 does not
  // matter, while (5, 5) lies outside the edges.
  EXPECT_TRUE(MRV2::PointInTrianglePrism(tri, Vector3{1, 1, 9}));
  EXPECT_FALSE(MRV2::PointInTrianglePrism(tri, Vector3{5, 5, 0}));
  EXPECT_TRUE(MRV2::PointAboveTriangle(tri, Vector3{1, 1, 0}));
  // A hit at t = 0.2 with u = 0.5, v = 0.1 reports 0.5.
  const Vector3 unit[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // A value that no hit produces, so the miss below can prove that the output was not touched.
  float value = -7;
  ASSERT_TRUE(MRV2::LineTriangleHit(unit, Vector3{0.5f, 0.1f, 2}, Vector3{0, 0, -10}, value));
  EXPECT_FLOAT_EQ(value, 0.5f);
  value = -7;
  EXPECT_FALSE(MRV2::LineTriangleHit(unit, Vector3{5, 5, 2}, Vector3{0, 0, -10}, value));
  EXPECT_EQ(value, -7) << "a miss leaves the value";
}

// ---- Sweep and slide -------------------------------------------------------------

/// A body of radius 1 (skin 0.1: contact 1.1, reach 1.2) for the sweep.
struct SweepBody {
  // The world has to be declared before the body, because the body's initialiser uses it.
  WalkWorld world;
  PhysicsImp* body = world.AddBody(0, 0, 0, 1);
};

TEST(PhysicsSweep, Cases) {
  SweepBody b;
  // Triangle in z = 0 with the edge P1 P0 along x = 0.
  const Vector3 tri[3] = {{0, -10, 0}, {0, 10, 0}, {10, 0, 0}};
  // The face case starts 1.15 above the plane, between contact 1.1 and reach 1.2, and counts as a
  // hit at distance 0. For the edge crossed at 0.5, back is about 0.98, so the hit comes at about
  // 4.02. The parallel path keeps 2 away from the edge, more than 1.1, and leaves the limit alone.
  const struct {
    const char* what;
    Vector3 p, d;
    float limit;
    bool hit;
    float distance;
  } cases[] = {
      {"far away: nothing", {-50, 0, 0}, {1, 0, 0}, 4, false, 4},
      {"into the face from above the interior", {2, 0, 1.15f}, {0, 0, -1}, 3, true, 0},
      // Moving in the plane of the triangle towards the edge: the motion
      // ends 0.5 short of it, so the sphere of contact radius 1.1 first
      // touches the edge after 5 - 1.1 = 3.9 (alpha = pi).
      {"edge straight ahead, motion ends before it", {-5, 0, 0}, {1, 0, 0}, 4.5f, true, 3.9f},
      // Passing 0.5 above the edge line: back = sqrt(1.1^2 - 0.5^2).
      {"edge crossed 0.5 above", {-5, 0, 0.5f}, {1, 0, 0}, 20, true, 5 - std::sqrt(1.21f - 0.25f)},
      {"parallel to the edge beyond contact", {-2, -5, 0}, {0, 1, 0}, 3, false, 3},
  };
  for (const auto& c : cases) {
    Vector3 cp{99, 99, 99};
    // The distance works both ways: it goes in as the limit of the motion and comes out as the way
    // to the hit. On a miss it keeps the limit, which is what the cases without a hit expect.
    float distance = c.limit;
    const bool hit = b.body->SweepSphere(tri, c.d, c.p, cp, distance);
    EXPECT_EQ(hit, c.hit) << c.what;
    EXPECT_NEAR(distance, c.distance, 1e-4) << c.what;
    EXPECT_NE(cp.x, 99) << c.what << ": a contact point is always given";
  }
}

TEST(PhysicsSweep, SlideResponse) {
  SweepBody b;
  PhysicsImp* body = b.body;
  // Friction is raised to the power of the sub-step's length. Calling SlideResponse without Step
  // means that this length has to be set by hand.
  body->SetSubStepSeconds(0.02f);
  body->SetGravityForce(0);
  // No contact normal: the pass is blocked.
  body->SetSlideNormal(Vector3{0, 0, 0});
  Vector3 d{1, 0, 0};
  float length = 5;
  body->SlideResponse(d, length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(d.x, 0);
  // Head-on into a wall along x: the motion along the wall stays, the
  // normal part comes back scaled by Bounce x m.
  body->SetSlideNormal(Vector3{-1, 0, 0});
  d = {1, 1, 0};
  length = std::sqrt(2.0f);
  body->SlideResponse(d, length);
  const float b0 = 1 * body->GetAngleToFace();
  // With the defaults 0.502^0.02 is about 0.986 and 0.0841^0.498 about 0.291, so m is about 0.713.
  // The part along the wall drops from 1 to 0.713, and the part sent back is 0.029 x 0.713, about
  // 0.021.
  const float m = 1 - std::pow(body->GetFriction(), 0.02f) * std::pow(b0, 1 - body->GetFriction());
  EXPECT_NEAR(d.y, m, 1e-5);
  EXPECT_NEAR(d.x, -body->GetBounce() * m, 1e-5);
  // Slow on a floor with no input: it grips.
  body->SetGravityForce(-750);
  body->SetSlideNormal(Vector3{0, 0, 1});
  d = {0.1f, 0, -0.1f};
  length = 0.14f;
  body->SlideResponse(d, length);
  EXPECT_EQ(length, 0);
}

// ---- Step -------------------------------------------------------------------------

// The falling speed after sub-steps of the given lengths from rest.
float FreeFall(std::initializer_list<int> subs) {
  float v = 0;
  for (int ms : subs) {
    const float dt = static_cast<float>(ms) / 1000.0f;
    v = v * std::pow(0.5f, dt) + 750.0f * dt;
  }
  return v;
}

TEST(PhysicsStep, SubStepsAndFreeFall) {
  const struct {
    unsigned ms;
    int subSteps;
    float speed;
  } cases[] = {{20, 1, FreeFall({20})},
               {45, 3, FreeFall({20, 20, 5})},
               {1000, 10, FreeFall({20, 20, 20, 20, 20, 20, 20, 20, 20, 20})},
               {200, 10, FreeFall({20, 20, 20, 20, 20, 20, 20, 20, 20, 20})}};
  for (const auto& c : cases) {
    WalkWorld world;
    PhysicsImp* body = world.AddBody(0, 0, 100, 1);
    body->Step(c.ms);
    EXPECT_EQ(body->LastSubSteps(), c.subSteps) << c.ms;
    // FreeFall counts speed downwards as positive, while the body's velocity points along negative
    // z.
    EXPECT_NEAR(body->State().velocity.z, -c.speed, 1e-3) << c.ms;
    EXPECT_LT(world.BodyPosition().z, 100) << c.ms;
  }
  EXPECT_NEAR(FreeFall({20}), 15.0f, 1e-5);
}

TEST(PhysicsStep, NothingHappensWithoutNodeTimeOrEnabledNode) {
  WalkWorld world;
  PhysicsImp* body = world.AddBody(0, 0, 10, 1);
  body->Step(0);
  EXPECT_EQ(body->LastSubSteps(), 0);
  // A disabled node stops the step before any sub-step, and the position must stay exactly the
  // same.
  MRV2::InterfaceOf<MRV2::Animatable>(world.bodyNode)->SetEnabled(0);
  body->Step(20);
  EXPECT_EQ(body->LastSubSteps(), 0);
  EXPECT_EQ(world.BodyPosition().z, 10);
}

TEST(PhysicsStep, LandsOnAFloorAndRests) {
  WalkWorld world;
  world.AddMesh(world.AddNode(0, 0, 0), WalkWorld::Floor(10, 0));
  PhysicsImp* body = world.AddBody(0, 0, 3, 1);
  // Two seconds in all, enough to fall from height 3 and come to rest.
  for (int i = 0; i < 100; ++i) body->Step(20);
  const MRV2::PhysicsState state = body->State();
  EXPECT_TRUE(state.contactSeen);
  EXPECT_TRUE(state.nearGround);
  const Vector3 p = world.BodyPosition();
  // The sphere must not sink below its radius 1, and it rests close to its contact distance 1.1,
  // so 1.25 leaves a little room above that.
  EXPECT_GE(p.z, 1.0f);
  EXPECT_LE(p.z, 1.25f);
  EXPECT_NEAR(p.x, 0, 1e-4);
  EXPECT_NEAR(state.velocity.z, 0, 1.0f);
  // At rest nothing asks for a redraw.
  world.scene->RequestRedraw(0, 1);
  body->Step(20);
  EXPECT_EQ(world.scene->GetRedrawCount(), 0);
  EXPECT_NEAR(world.BodyPosition().z, p.z, 1e-6);
}

TEST(PhysicsStep, SlidesAlongAWallHitHeadOn) {
  WalkWorld world;
  world.AddMesh(world.AddNode(0, 0, 0), WalkWorld::WallX(2, 100));
  PhysicsImp* body = world.AddBody(0, 0, 0, 1);
  body->SetGravityForce(0);
  // A factor of 1 to the power of any time is 1, so the air takes nothing away and a loss of speed
  // comes from the wall.
  body->SetAirResistance(1);
  body->SetVelocity(Vector3{100, 100, 0});
  float nearest = 0;
  for (int i = 0; i < 10; ++i) {
    body->Step(20);
    // The largest x is kept from every step, because the bounce moves the body away again and the
    // final position would hide a deeper push into the wall.
    nearest = std::max(nearest, world.BodyPosition().x);
  }
  const Vector3 p = world.BodyPosition();
  // The wall stands at x = 2 and the radius is 1, so a centre at x = 1 would already touch it.
  EXPECT_LT(nearest, 1.0f) << "the wall holds the sphere";
  EXPECT_GT(nearest, 0.3f);
  EXPECT_GT(p.y, 10.0f) << "the motion along the wall stays";
  EXPECT_TRUE(body->State().contactSeen);
  const Vector3 v = body->State().velocity;
  EXPECT_LT(v.x, 0) << "the blocked part is sent back";
  EXPECT_LT(-v.x, body->GetBounce() * v.y) << "scaled by Bounce";
}

TEST(PhysicsStep, OwnAndOtherBodiesMeshesNeverBlock) {
  // The control: a free fall.
  WalkWorld free;
  // The control falls in an empty world with the same start and the same steps. Ending at the same
  // height shows that the two floors had no effect at all, not just a small one.
  PhysicsImp* control = free.AddBody(0, 0, 3, 1);
  WalkWorld world;
  PhysicsImp* body = world.AddBody(0, 0, 3, 1);
  // A floor on the body's own node, carrying the body...
  MRV2::Mesh* own = world.AddMesh(world.bodyNode, WalkWorld::Floor(10, -0.5f));
  own->SetAttachment(1, body);
  // ...and one under it carrying another body.
  MRV2::Mesh* other = world.AddMesh(world.AddNode(0, 0, 0), WalkWorld::Floor(10, 0));
  auto otherBody = Make<MRV2::Physics>(world.Core());
  other->SetAttachment(1, otherBody.get());
  for (int i = 0; i < 20; ++i) {
    body->Step(20);
    control->Step(20);
  }
  EXPECT_FALSE(body->State().contactSeen);
  EXPECT_FLOAT_EQ(world.BodyPosition().z, free.BodyPosition().z);
  EXPECT_LT(world.BodyPosition().z, -1.0f);
  // Slot 2 of the mesh still being empty shows that the floor was skipped before any collision
  // data was built for it.
  EXPECT_EQ(other->GetAttachment(2), nullptr) << "no collider is made for them";
}

TEST(PhysicsStep, AFramelessNodeKeepsItsDisplacement) {
  WalkWorld world;
  PhysicsImp* body = world.AddBody(0, 0, 0, 1, /*withFrame=*/false);
  body->Step(20);
  body->Step(20);
  const MRV2::PhysicsState state = body->State();
  // Each step adds speed times 0.02 s: speeds 15 and about 29.8 give a drop of about 0.9. The
  // displacement is collected in the state as long as the node has no frame to write to.
  EXPECT_NEAR(state.pendingDisplacement.z, -(FreeFall({20}) + FreeFall({20, 20})) * 0.02f, 1e-4);
  EXPECT_EQ(world.BodyPosition().z, 0) << "the physics never moves such a node";
  // Once the node has a frame, the collected displacement is written.
  auto matrix = Make<MRV2::Matrix>(world.Core());
  auto* animatable = MRV2::InterfaceOf<MRV2::Animatable>(world.bodyNode);
  MRV2::Iterator* frames = animatable->GetFrames(MRV2::IteratorType::Edit);
  frames->Append(static_cast<MRV2::Element*>(matrix.get()));
  animatable->ReleaseFrames(&frames);
  body->Step(20);
  EXPECT_EQ(body->State().pendingDisplacement.z, 0);
  // The node moves by the collected drop and by that of the third step, so it ends lower than the
  // old pending value.
  EXPECT_LT(world.BodyPosition().z, state.pendingDisplacement.z);
}

TEST(PhysicsStep, NonFiniteMotionIsDroppedAndStops) {
  const float inf = std::numeric_limits<float>::infinity();
  // One bad component at a time, each on a different axis: the whole velocity must become zero,
  // not only the bad part.
  for (Vector3 v : {Vector3{inf, 0, 0}, Vector3{0, std::nanf(""), 0}, Vector3{0, 0, -inf}}) {
    WalkWorld world;
    world.AddMesh(world.AddNode(0, 0, 0), WalkWorld::Floor(10, 0));
    PhysicsImp* body = world.AddBody(0, 0, 3, 1);
    body->SetVelocity(v);
    body->Step(20);
    const MRV2::PhysicsState state = body->State();
    EXPECT_EQ(state.velocity.x, 0);
    EXPECT_EQ(state.velocity.y, 0);
    EXPECT_EQ(state.velocity.z, 0);
    const Vector3 p = world.BodyPosition();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // The body keeps its exact place: even the fall of this step is dropped with the bad motion.
    EXPECT_EQ(p.z, 3);
    body->Step(20);
    EXPECT_LT(world.BodyPosition().z, 3) << "the next step falls again";
  }
}

TEST(PhysicsStep, HeadingFromThePitchedNode) {
  const struct {
    float yaw, pitch;
  } cases[] = {{0.3f, 0}, {2.5f, 0.4f}, {-2.0f, -0.7f}, {3.0f, 1.2f}};
  for (const auto& c : cases) {
    WalkWorld world;
    PhysicsImp* body = world.AddBody(0, 0, 0, 1);
    body->SetGravityForce(0);
    MRV2::Matrix4x4 yaw, pitch, r;
    MRV2::AxisAngleMatrix(0, 0, 1, c.yaw, yaw);
    // The pitch axis (-cos, sin, 0) is level and at right angles to the heading (sin, cos, 0), so
    // pitching tilts the view without changing the yaw.
    MRV2::AxisAngleMatrix(-std::cos(c.yaw), std::sin(c.yaw), 0, c.pitch, pitch);
    MRV2::MatrixMultiply(yaw, r, pitch);
    auto* animatable = MRV2::InterfaceOf<MRV2::Animatable>(world.bodyNode);
    MRV2::Iterator* frames = animatable->GetFrames(MRV2::IteratorType::Read);
    frames->First();
    static_cast<MRV2::Matrix*>(static_cast<MRV2::Element*>(frames->GetCurrent()))->SetData(r.m);
    animatable->ReleaseFrames(&frames);
    // The order matters: the frame is written first, then the world matrix is brought up to date
    // from it, and only then does the body take its angles from the node.
    world.bodyNode->UpdateWorldMatrix();
    body->SyncFromNode();
    body->Step(20);
    EXPECT_NEAR(body->State().yaw, c.yaw, 1e-5) << c.yaw;
    EXPECT_NEAR(body->State().pitch, c.pitch, 1e-5) << c.yaw;
  }
}

TEST(PhysicsStep, MovingFramesRequestTwoRedraws) {
  WalkWorld world;
  PhysicsImp* body = world.AddBody(0, 0, 10, 1);
  world.scene->RequestRedraw(0, 1);
  body->Step(20);
  // Two redraws are expected after a single moving step, counted from the 0 set before it.
  EXPECT_EQ(world.scene->GetRedrawCount(), 2);
  // A body at rest in empty space asks for nothing.
  body->SetGravityForce(0);
  body->SetVelocity(Vector3{0, 0, 0});
  world.scene->RequestRedraw(0, 1);
  body->Step(20);
  EXPECT_EQ(world.scene->GetRedrawCount(), 0);
}

// ---- Input ------------------------------------------------------------------------

class FakeKeyboard final : public MRV2::ElementBase<MRV2::Keyboard> {
public:
  explicit FakeKeyboard(MRV2::Core* core) : ElementBase(core) {}
  int GetKind() override { return MRV2::Kind::Keyboard; }
  int Update() override { return 0; }
  bool HasFocus() override { return focus; }
  // Tests press keys by writing the set of key numbers, and a key stays down until it is taken out
  // again.
  bool IsKeyDown(int key) override { return down.count(key) != 0; }
  const char* GetKeyName(int) override { return nullptr; }
  int GetKeyIndex(const char*) override { return 0; }
  int GetVirtualKey(uint32_t, int) override { return 0; }
  int GetKeyIndexFromVirtualKey(uint32_t, int) override { return 0; }
  bool focus = true;
  std::set<int> down;
};

class FakeMouse final : public MRV2::ElementBase<MRV2::Mouse> {
public:
  explicit FakeMouse(MRV2::Core* core) : ElementBase(core) {}
  int GetKind() override { return MRV2::Kind::Mouse; }
  int Update() override { return 0; }
  bool IsOverWindow() override { return true; }
  // Button 1 is the left one and 2 the right one; other numbers count as not pressed.
  bool IsButtonDown(int button) override { return button == 1 ? left : (button == 2 ? right : false); }
  bool GetButtonEventFlag() override { return eventFlag; }
  void SetButtonEventFlag(bool flag) override { eventFlag = flag; }
  float GetX() override { return x; }
  float GetY() override { return y; }
  float GetStoredValue() override { return 0; }
  void SetX(float v) override { x = v; }
  void SetY(float v) override { y = v; }
  void SetStoredValue(float) override {}
  bool left = false, right = false, eventFlag = false;
  float x = 0, y = 0;
};

// Gives each input test a world with a fake keyboard and mouse registered in its core, and a body
// of radius 1 at the origin. A test changes the fakes directly and calls ApplyInput for input
// alone, or Step for a whole frame. The instances are taken back in TearDown.
class PhysicsInput : public ::testing::Test {
protected:
  void SetUp() override {
    keyboardRef = MRV2::Ref<FakeKeyboard>(new FakeKeyboard(world.Core()));
    mouseRef = MRV2::Ref<FakeMouse>(new FakeMouse(world.Core()));
    keyboard = keyboardRef.get();
    mouse = mouseRef.get();
    world.Core()->SetInstance(MRV2::Kind::Keyboard, keyboard);
    world.Core()->SetInstance(MRV2::Kind::Mouse, mouse);
    body = world.AddBody(0, 0, 0, 1);
  }
  void TearDown() override {
    // The device references are declared after the world and so are released before it. Clearing
    // the instances first keeps the core from pointing at devices that are gone.
    world.Core()->SetInstance(MRV2::Kind::Keyboard, nullptr);
    world.Core()->SetInstance(MRV2::Kind::Mouse, nullptr);
  }
  /// Flat ground under the body.
  void OnFloor() {
    // The ground state is set by hand, since ApplyInput runs without the sweep that would
    // otherwise find a floor.
    body->SetNearGround(true);
    body->SetSlideNormal(Vector3{0, 0, 1});
  }
  WalkWorld world;
  MRV2::Ref<FakeKeyboard> keyboardRef;
  MRV2::Ref<FakeMouse> mouseRef;
  FakeKeyboard* keyboard = nullptr;
  FakeMouse* mouse = nullptr;
  PhysicsImp* body = nullptr;
};

TEST_F(PhysicsInput, WalkingKeysOnAndOffTheGround) {
  const float speed = body->GetMoveSpeed(), air = body->GetAirControlFactor();
  const struct {
    std::set<int> keys;
    bool floor;
    Vector3 move;
  } cases[] = {{{76}, true, {0, speed, 0}},        {{76, 72}, true, {0, 3 * speed, 0}},
               {{77, 73}, true, {0, -3 * speed, 0}}, {{76}, false, {0, speed * air, 0}},
               {{}, true, {0, 0, 0}}};
  for (const auto& c : cases) {
    keyboard->down = c.keys;
    // Both ground values are set anew for each case, so that an airborne case does not inherit the
    // floor of the one before it.
    body->SetNearGround(c.floor);
    body->SetSlideNormal(c.floor ? Vector3{0, 0, 1} : Vector3{0, 0, 0});
    body->ApplyInput(20);
    const Vector3 move = body->State().inputMove;
    EXPECT_NEAR(move.x, c.move.x, 1e-2);
    EXPECT_NEAR(move.y, c.move.y, 1e-2);
    EXPECT_NEAR(move.z, c.move.z, 1e-2);
  }
}

TEST_F(PhysicsInput, TurningKeysTurnOrStepSideways) {
  OnFloor();
  keyboard->down = {79};
  body->ApplyInput(20);
  // Times are in seconds here: 0.05 x 0.02^2 + 0.13 x 0.02 = 0.00262, which is below the maximum
  // rate 0.003 and so is not limited.
  EXPECT_NEAR(body->State().yaw, 0.05f * 0.02f * 0.02f + 0.13f * 0.02f, 1e-7) << "the rate after the increment";
  EXPECT_EQ(body->State().inputMove.x, 0);
  // With the left button down the key steps right instead of turning.
  const float yaw = body->State().yaw;
  mouse->left = true;
  body->ApplyInput(20);
  EXPECT_EQ(body->State().yaw, yaw);
  EXPECT_GT(body->State().inputMove.x, 1000);
  // Released, the rate decays by 0.975 per millisecond and still turns.
  mouse->left = false;
  keyboard->down.clear();
  const float rate = body->RightRate();
  body->ApplyInput(10);
  // The power is the frame's length in milliseconds, so 10 ms leaves 0.975^10, about 0.78 of the
  // rate.
  EXPECT_NEAR(body->RightRate(), rate * std::pow(0.975f, 10), 1e-7);
  EXPECT_GT(body->State().yaw, yaw);
}

TEST_F(PhysicsInput, AReleasedKeysDecayingTurnStillAsksForRedraws) {
  body->SetGravityForce(0);
  keyboard->down = {79};
  body->Step(20);
  keyboard->down.clear();
  // The count is cleared after the key press, so the two redraws can come only from the turn that
  // is dying down.
  world.scene->RequestRedraw(0, 1);
  const float yaw = body->State().yaw;
  body->Step(20);
  EXPECT_GT(body->State().yaw, yaw);
  EXPECT_EQ(world.scene->GetRedrawCount(), 2);
  EXPECT_EQ(world.BodyPosition().z, 0) << "the body itself stays";
}

TEST_F(PhysicsInput, TurnsThatWouldNotBeFiniteKeepTheOldAngles) {
  // A damping of 2 doubles the turning rate every millisecond after the key
  // is let go; a huge mouse factor turns by more than a float holds.
  body->SetGravityForce(0);
  body->SetRotateDamping(2.0f);
  auto expectFinite = [&](const char* what, int frame) {
    // A failing ASSERT ends only this lambda, so the loops below go on and may report several
    // frames.
    ASSERT_TRUE(std::isfinite(body->State().yaw) && std::isfinite(body->State().pitch)) << what << " " << frame;
    const float* m = world.bodyNode->GetWorldMatrixData();
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(m[i])) << what << " " << frame << " [" << i << "]";
  };
  keyboard->down = {79};
  body->Step(20);
  keyboard->down.clear();
  // One frame of 20 ms multiplies the rate by 2^20. Unchecked, it would pass the largest float,
  // about 2^128, within some seven frames, so 100 frames run far beyond that point.
  for (int frame = 0; frame < 100; ++frame) {
    body->Step(20);
    expectFinite("damping 2", frame);
  }
  body->SetRotXDeltaMouse(3.0e38f);
  body->SetRotYDeltaMouse(3.0e38f);
  mouse->left = true;
  for (int frame = 0; frame < 4; ++frame) {
    const float yaw = body->State().yaw;
    // The look follows the change of the mouse position, so x has to move in every frame for the
    // turn to be tried again.
    mouse->x += 1.0f;
    body->Step(20);
    expectFinite("mouse", frame);
    // A turn that would not be finite is dropped whole: the yaw keeps its exact old value instead
    // of being cut to some limit.
    EXPECT_EQ(body->State().yaw, yaw) << frame;
  }
}

TEST_F(PhysicsInput, JumpNeedsGroundTimeAndASteepNormal) {
  OnFloor();
  keyboard->down = {67};
  // The time on the ground adds up over calls and must exceed the default delay of 500 ms, so
  // exactly 500 is refused and 1 ms more allows the jump.
  body->ApplyInput(500);
  EXPECT_NEAR(body->State().inputMove.z, 0, 1e-6) << "500 ms is not more than the delay";
  body->ApplyInput(1);
  // The upward move is jump force times jump scalar times air control factor, about 1993.
  EXPECT_NEAR(body->State().inputMove.z, 350.77f * 60.7f * 0.0936f, 1e-2);
  body->ApplyInput(20);
  EXPECT_NEAR(body->State().inputMove.z, 0, 1e-6) << "the timer starts again";
}

TEST_F(PhysicsInput, MouseLookTurnsAndTiltsWithinLimits) {
  mouse->left = true;
  mouse->x = 0.1f;
  mouse->y = 0.2f;
  body->ApplyInput(20);
  // The angle is the factor times the mouse change times 500: 0.007 x 0.1 x 500 = 0.35 for the yaw
  // and 0.7 for the pitch.
  EXPECT_NEAR(body->State().yaw, 0.007f * 0.1f * 500, 1e-5);
  EXPECT_NEAR(body->State().pitch, 0.007f * 0.2f * 500, 1e-5);
  mouse->y = 1.0f;
  body->ApplyInput(20);
  // Moving y from 0.2 to 1.0 would add 2.8 and bring the pitch to 3.5; it stops at a quarter turn,
  // looking straight up or down.
  EXPECT_FLOAT_EQ(body->State().pitch, 1.5707964f);
  const float yaw = body->State().yaw;
  mouse->x = 0.5f;
  // In a frame flagged as a button event the mouse position may jump. Here x moves by 0.4, which
  // would turn the body by 1.4, and the flag must suppress it.
  mouse->eventFlag = true;
  body->ApplyInput(20);
  EXPECT_EQ(body->State().yaw, yaw) << "a button event frame makes no change";
}

}  // namespace
}  // namespace MRV2Test
