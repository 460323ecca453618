/*
 * Drives the viewer's group cache over small scenes and checks what it leaves behind. Each test
 * builds a CacheScene, which puts the cache, an event manager and a hand-placed mouse into the
 * Core, then sets flags, moves nodes or the pointer, and reads a group's list or calls Update.
 * Group 0 turns billboards, 1 picks angle images, 2 tests the pointer and 3 measures distances.
 * Events come back through static hooks that write into a vector owned by the scene or the test.
 * The event tables run their steps on one cache, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interfaces/EventManager.h"
#include "interfaces/Mouse.h"
#include "interfaces/VideoDriver.h"
#include "tests/viewer/InputFakes.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/Mesh.h"
#include "scene/NodeDistEvent.h"
#include "scene/SceneGraph.h"
#include "tests/script/SceneGraphUtilTestSupport.h"
#include "viewer/GroupCacheImp.h"
#include "viewer/ViewerKinds.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// A 2 x 2 square centred on (x, 0) in the plane z. Both triangles wind counter-clockwise seen from
// +z, which agrees with the normals, so a square at negative z faces the camera at the origin.
MeshShape Square(float x, float z) {
  MeshShape s;
  s.positions = {x - 1, -1, z, x + 1, -1, z, x - 1, 1, z, x + 1, 1, z};
  s.indices = {0, 1, 2, 2, 1, 3};
  s.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  return s;
}

/// A scene seen by a 90 degree camera at the origin looking down -z, with
/// the viewer's group cache, event manager and a placed pointer.
struct CacheScene : UtilScene {
  // The kinds are registered before the cache is asked for by kind. The events are hooked by
  // number: 6 is the exit and 7 the enter of the mouse-over.
  CacheScene() {
    RegisterViewerKinds(core.Creators());
    cameraNode = AddNode("Cam");
    // Half of 90 degrees has the tangent 1, so a point lands on screen at x / -z. The square at x
    // = 3, z = -5 spans 2 to 4 and therefore 0.4 to 0.8.
    Camera* camera = util->CreateCamera(cameraNode, nullptr, 1.5707964f);
    FrameAt<CameraFrame>(camera, 0)->SetClipPlanes(1, 100);
    scene->SetCurrentCamera(camera);
    driver = Ref<VideoDriver>(new FakeDriver(core.get()));
    core->SetInstance(Kind::VideoDriver, driver.get());
    cache = Ref<GroupCache>(static_cast<GroupCache*>(core->Create(Kind::GroupCache, 0)));
    core->SetInstance(Kind::GroupCache, cache.get());
    events = Ref<EventManager>(static_cast<EventManager*>(core->Create(Kind::EventManager, 0)));
    core->SetInstance(Kind::EventManager, events.get());
    mouse = Ref<ViewerTest::PlacedMouse>(new ViewerTest::PlacedMouse(core.get()));
    core->SetInstance(Kind::Mouse, mouse.get());
    // A hook carries one integer, so the address of fired travels in it and Note casts it back.
    // The scene must stay where it is while the hooks are set.
    events->SetEventHook(6, &RecordExit, reinterpret_cast<intptr_t>(&fired));
    events->SetEventHook(7, &RecordEnter, reinterpret_cast<intptr_t>(&fired));
  }
  // Withdraws the mouse and the event manager while the members still exist; fired and the Refs
  // are destroyed only after this body.
  ~CacheScene() {
    core->SetInstance(Kind::Mouse, nullptr);
    core->SetInstance(Kind::EventManager, nullptr);
  }
  /// Note "enter Name index" / "exit Name index" and keep the page out.
  static int Note(intptr_t user, EventManager* m, const char* what) {
    // String and integer arguments are numbered separately: number 0 is the name among the strings
    // and the element index among the integers.
    auto* out = reinterpret_cast<std::vector<std::string>*>(user);
    out->push_back(std::string(what) + " " + m->GetStringArgument(0) + " " + std::to_string(m->GetIntArgument(0)));
    return 0;
  }
  static int RecordExit(intptr_t user, EventManager* m) { return Note(user, m, "exit"); }
  static int RecordEnter(intptr_t user, EventManager* m) { return Note(user, m, "enter"); }
  Mesh* Add(const char* name, float x, float z, bool occluding, bool mouseOver) {
    Node* node = AddNode(name);
    Mesh* mesh = AddMesh(node, Square(x, z));
    mesh->SetMeshOcclusion(occluding ? 1 : 0);
    mesh->SetMeshMouseOverEvent(mouseOver ? 1 : 0);
    return mesh;
  }
  Node* cameraNode = nullptr;
  Ref<VideoDriver> driver;
  Ref<GroupCache> cache;
  Ref<EventManager> events;
  Ref<ViewerTest::PlacedMouse> mouse;
  std::vector<std::string> fired;
};

// Gives -1 when the cache returns no iterator, so a refused group cannot pass for an empty one,
// which counts 0. The count is taken before the iterator is handed back.
int CountOf(GroupCache* cache, int group, SceneGraph* scene) {
  Iterator* it = cache->GetGroup(group, IteratorType::Read, scene);
  const int count = it ? it->GetCount() : -1;
  cache->ReleaseGroup(group, &it);
  return count;
}

}  // namespace

TEST(GroupCache, GroupsRebuildWhenFlaggedAndIgnoreOtherNumbers) {
  CacheScene s;
  Mesh* a = s.Add("A", 0, -5, true, true);
  s.Add("B", 3, -5, false, false);
  SceneGraph* scene = s.scene.get();
  EXPECT_EQ(CountOf(s.cache.get(), 2, scene), 1) << "the setter flagged the group";
  a->SetMeshOcclusion(0);
  EXPECT_EQ(CountOf(s.cache.get(), 2, scene), 0);
  // The look-at flag brings A into group 0 and the image count into group 1. B has neither, so
  // both groups count 1.
  a->SetMeshLookAtU(1);
  a->SetMeshUAngleImageCount(3);
  EXPECT_EQ(CountOf(s.cache.get(), 0, scene), 1);
  EXPECT_EQ(CountOf(s.cache.get(), 1, scene), 1);
  EXPECT_EQ(s.cache->Invalidate(3), 3);
  EXPECT_EQ(CountOf(s.cache.get(), 3, scene), 0) << "group 3 is never filled";

  // Numbers outside 0-4 change nothing: the stale list stays as it was.
  a->SetMeshOcclusion(1);
  // Fills the list with A by hand. Clearing A's flag on the next line makes that list stale: it
  // holds one mesh where none belongs when the loop begins.
  EXPECT_EQ(s.cache->Rebuild(2, scene), 0);
  a->SetMeshOcclusion(0);
  // Takes the numbers next to either end of the range and two far beyond it. Invalidate still
  // echoes the number and Update still returns 0, so a refusal shows only in Rebuild's 1 and
  // GetGroup's null.
  for (int group : {-1, 5, 24, 1 << 30}) {
    EXPECT_EQ(s.cache->Invalidate(group), group);
    EXPECT_EQ(s.cache->Rebuild(group, scene), 1);
    EXPECT_EQ(s.cache->GetGroup(group, IteratorType::Read, scene), nullptr);
    EXPECT_EQ(s.cache->Update(group, scene), 0);
  }
  // Setting the flag back flagged group 2 again: rebuilt at the next read.
  EXPECT_EQ(CountOf(s.cache.get(), 2, scene), 0);
  s.cache->Invalidate(4);
  EXPECT_EQ(CountOf(s.cache.get(), 0, scene), 1);
}

TEST(GroupCache, MouseOverFiresEnterAndExit) {
  CacheScene s;
  Mesh* a = s.Add("A", 0, -5, true, true);      // screen x -0.2..0.2
  s.Add("B", 3, -5, true, false);              // occluding, no events: 0.4..0.8
  s.Add("C", -3, -5, false, true);             // flagged but not occluding
  const int indexA = s.scene->GetElementIndex(a->GetNode());
  const std::string enterA = "enter A " + std::to_string(indexA);
  const std::string exitA = "exit A " + std::to_string(indexA);
  // Each step starts from the mesh the step before left under the pointer. A is left silently at
  // 0.6 while exit is off, and nothing fires at -0.6 once exit is on, so a missed exit is not made
  // up later. With both events off the pointer is not followed at all: the last step reports an
  // enter although the pointer has not moved.
  struct {
    const char* what;
    float x;
    bool over;
    int enter, exit;
    std::vector<std::string> fired;
  } steps[] = {
      {"empty space", 0.9f, true, 1, 0, {}},
      {"onto A", 0, true, 1, 0, {enterA}},
      {"still on A", 0.05f, true, 1, 0, {}},
      {"onto B, which has no flag; exit disabled", 0.6f, true, 1, 0, {}},
      {"onto C, not occluding", -0.6f, true, 1, 1, {}},
      {"back onto A", 0, true, 1, 1, {enterA}},
      {"onto B with exit enabled", 0.6f, true, 1, 1, {exitA}},
      {"back onto A", 0, true, 1, 1, {enterA}},
      {"pointer leaves the window: exit", 0, false, 1, 1, {exitA}},
      {"back over A with events disabled", 0, true, 0, 0, {}},
      {"enter enabled again", 0, true, 1, 0, {enterA}},
  };
  for (const auto& step : steps) {
    // The switches and the pointer are set before Update, and fired is emptied, so a step sees
    // just the events of its own update.
    s.events->SetEventEnabled(7, step.enter);
    s.events->SetEventEnabled(6, step.exit);
    s.mouse->x = step.x;
    s.mouse->over = step.over;
    s.fired.clear();
    EXPECT_EQ(s.cache->Update(2, s.scene.get()), 0);
    EXPECT_EQ(s.fired, step.fired) << step.what;
  }
  EXPECT_EQ(static_cast<GroupCacheImp*>(s.cache.get())->GetMouseOverMesh(), a);
}

TEST(GroupCache, BillboardsTurnTowardTheCamera) {
  // An upright board gets the level direction to the camera as row 2, +z as row 1 and their cross
  // product as row 0. For the camera at (4, 0, 9) the height 9 is dropped, which leaves (1, 0, 0)
  // for row 2 and (0, 1, 0) for row 0. Straight above, no level direction remains and the matrix
  // stays.
  struct {
    const char* what;
    bool lookAtV;
    Vector3 camera, node;
    std::vector<float> rows;  // rows 0-2 of the node's world matrix after the step
  } cases[] = {
      {"upright toward a camera along -y", false, {0, 0, 0}, {0, 5, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0}},
      {"upright toward a camera along +x, height ignored", false, {4, 0, 9}, {0, 0, 0}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
      {"camera straight above: unchanged", false, {0, 0, 10}, {0, 0, 0}, {2, 0, 0, 0, 2, 0, 0, 0, 2}},
      {"LookAtV copies the camera's rotation", true, {0, 0, 10}, {0, 0, 0}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    CacheScene s;
    Mesh* mesh = s.Add("Board", 0, 0, false, false);
    mesh->SetMeshLookAtU(1);
    mesh->SetMeshLookAtV(c.lookAtV ? 1 : 0);
    // The camera is turned a quarter about z, so a copied rotation differs from both the identity
    // and the node's starting matrix.
    const std::vector<float> camera = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, c.camera.x, c.camera.y, c.camera.z, 1};
    s.cameraNode->SetWorldMatrixData(camera.data());
    // The scale of 2 tells an untouched matrix from a rebuilt one, whose rows have length 1.
    const std::vector<float> start = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, c.node.x, c.node.y, c.node.z, 1};
    Node* node = mesh->GetNode();
    node->SetWorldMatrixData(start.data());
    EXPECT_EQ(s.cache->Update(0, s.scene.get()), 0);
    const float* m = node->GetWorldMatrixData();
    // The world matrix has four floats to a row and the expectation three: row 2, column 1
    // compares m[9] with rows[7]. The position in m[12] to m[14] must come through exactly,
    // without a tolerance.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(m[4 * row + col], c.rows[3 * row + col], 1e-5f) << c.what << " row " << row << " col " << col;
    EXPECT_EQ(std::vector<float>(m + 12, m + 15), std::vector<float>({c.node.x, c.node.y, c.node.z})) << c.what;
  }
}

TEST(GroupCache, AngleImagesFollowTheCameraBearing) {
  // Eight images are 45 degrees apart, counted from -y by way of +x: a quarter turn gives image 2,
  // a half turn image 4. The camera's height plays no part. A frame of -1 in the table means that
  // the current frame must not change.
  struct {
    const char* what;
    Vector3 camera;
    int count, frame;
  } cases[] = {
      {"camera along +y: the middle image", {0, 7, 3}, 8, 4},
      {"camera along -y: image 0", {0, -7, 0}, 8, 0},
      {"camera along +x", {7, 0, 0}, 8, 2},
      {"camera within 0.1: unchanged", {0.05f, 0.05f, 9}, 8, -1},
      {"no U images: skipped", {0, 7, 0}, 0, -1},
  };
  for (const auto& c : cases) {
    CacheScene s;
    Mesh* mesh = s.Add("Sprite", 0, 0, false, false);
    // The V count is 2 in each case, so the last one shows that a U count of 0 is enough to skip
    // the mesh.
    mesh->SetMeshVAngleImageCount(2);
    mesh->SetMeshUAngleImageCount(c.count);
    const std::vector<float> camera = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.camera.x, c.camera.y, c.camera.z, 1};
    s.cameraNode->SetWorldMatrixData(camera.data());
    Animatable* a = InterfaceOf<Animatable>(mesh->GetNode());
    // The frame is read back after setting it, so the test does not depend on how -1 is stored.
    a->SetCurrentFrame(-1);
    const int before = a->GetCurrentFrame();
    EXPECT_EQ(s.cache->Update(1, s.scene.get()), 0);
    EXPECT_EQ(a->GetCurrentFrame(), c.frame < 0 ? before : c.frame) << c.what;
  }
}

namespace {

// Notes just the integer argument, the element's position in its list. Enter and exit share this
// function and differ in the vector passed as user.
int RecordDistance(intptr_t user, EventManager* m) {
  auto* out = reinterpret_cast<std::vector<std::string>*>(user);
  out->push_back(std::to_string(m->GetIntArgument(0)));
  return 0;
}

}  // namespace

TEST(GroupCache, DistanceEventsUseTheThresholdBand) {
  CacheScene s;
  Node* a = s.AddNode("A");
  Node* b = s.AddNode("B");
  // The first element keeps the default radius 0 and never fires; the
  // second one reports its list position 1.
  auto* idle = KindCastAs<NodeDistEvent>(s.scene->CreateElement(Kind::NodeDistEvent, nullptr));
  auto* watch = KindCastAs<NodeDistEvent>(s.scene->CreateElement(Kind::NodeDistEvent, nullptr));
  ASSERT_TRUE(idle && watch);
  for (NodeDistEvent* e : {idle, watch}) {
    e->SetNode(0, a);
    e->SetNode(1, b);
    e->SetNodeDistEventEnabled(1);
  }
  watch->SetNodeDistEventRadius(10);
  watch->SetNodeDistEventThreshold(1);
  std::vector<std::string> entered, left;
  s.events->SetEventHook(8, &RecordDistance, reinterpret_cast<intptr_t>(&entered));
  s.events->SetEventHook(9, &RecordDistance, reinterpret_cast<intptr_t>(&left));
  // With radius 10 and threshold 1 an element enters below 9 and leaves at 10. In between it keeps
  // its state: 9.5 counts as outside before the enter at 8.9 and as inside after it. With one
  // event on, the state is still tracked and the other change passes silently; with both off it
  // stands still.
  struct {
    const char* what;
    float distance;
    int enter, exit;
    int inside;
    std::vector<std::string> entered, left;
  } steps[] = {
      {"far", 50, 1, 1, 0, {}, {}},
      {"inside the radius, not past the band", 9.5f, 1, 1, 0, {}, {}},
      {"past the band: enter", 8.9f, 1, 1, 1, {"1"}, {}},
      {"back in the band: still inside", 9.5f, 1, 1, 1, {}, {}},
      {"exactly at the radius: exit", 10, 1, 1, 0, {}, {"1"}},
      {"both events off: nothing tested", 1, 0, 0, 0, {}, {}},
      {"still off, apart again", 50, 0, 0, 0, {}, {}},
      {"only exit on: entering is silent", 1, 0, 1, 1, {}, {}},
      {"only exit on: leaving fires", 20, 0, 1, 0, {}, {"1"}},
      {"disabled element keeps its flag", 1, 1, 1, 0, {}, {}},
  };
  for (const auto& step : steps) {
    // The step is found by its text, so the text here and in the table must stay the same.
    // Disabled while outside, the element keeps 0 even at distance 1.
    if (std::string(step.what) == "disabled element keeps its flag") watch->SetNodeDistEventEnabled(0);
    s.events->SetEventEnabled(8, step.enter);
    s.events->SetEventEnabled(9, step.exit);
    // Both nodes lie at x = 3, so their distance is exactly step.distance. Measured from the
    // origin instead, 8.9 would come to about 9.39 and miss the enter.
    const std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, step.distance, 0, 1};
    const std::vector<float> origin = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    a->SetWorldMatrixData(m.data());
    b->SetWorldMatrixData(origin.data());
    entered.clear();
    left.clear();
    EXPECT_EQ(s.cache->Update(3, s.scene.get()), 0);
    EXPECT_EQ(entered, step.entered) << step.what;
    EXPECT_EQ(left, step.left) << step.what;
    EXPECT_EQ(watch->GetStateFlag(), step.inside) << step.what;
    EXPECT_EQ(idle->GetStateFlag(), 0) << step.what;
  }
}
