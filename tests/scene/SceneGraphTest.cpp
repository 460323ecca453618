/*
 * Tests the scene graph's services: options and defaults, the order of an update, creation and
 * lookup, removal, merging, sub-scenes, failed loading and saving, and the registering and
 * resolving of elements by index. Each test builds its graphs on a SceneCore of its own and, where
 * calls must be observed, replaces creators before the graph exists. Fakes write to the shared
 * CallLog and the progress callback writes to gProgress; both outlast a test and are cleared
 * before the calls being checked. Leak checks count around an inner scope, so graphs must end
 * inside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ElementContainerImp.h"
#include "core/ElementTypeFilter.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Light.h"
#include "scene/ClassVersion.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/CountingContainer.h"
#include "tests/scene/SceneFakes.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/RecordingStringUtil.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Collect only appends, so a test that compares the whole list has to clear it first.
std::vector<std::string> gProgress;
void Collect(intptr_t userData, const char* text) {
  gProgress.push_back(std::to_string(userData) + ":" + (text ? text : "(null)"));
}

// Null means that the element has no Name interface or that the interface returned no name.
const char* NameOf(Element* e) {
  auto* name = InterfaceOf<Name>(e);
  return name ? name->GetName() : nullptr;
}

// A missing name becomes "(none)" because a std::string must not be built from null.
std::vector<std::string> Names(const std::vector<Element*>& elements) {
  std::vector<std::string> out;
  for (Element* e : elements) out.push_back(NameOf(e) ? NameOf(e) : "(none)");
  return out;
}

std::vector<std::string> ChildNames(Node* node) {
  Iterator* it = node->GetChildNodes(IteratorType::Read);
  std::vector<std::string> out = Names(Elements(it));
  node->ReleaseChildNodes(&it);
  return out;
}

/// A scene with a root and the tree root/{a/{a1, a2}, b}.
struct Tree {
  // The only owning member. The node pointers below are borrowed and stop being valid when the
  // scene removes the nodes, for example after RemoveNodeTree.
  Ref<SceneGraph> scene;
  Node *root, *a, *a1, *a2, *b;
  explicit Tree(Core* core) : scene(Make<SceneGraph>(core)) {
    // Creation order is also the order in the scene's Node list, so tests may expect root, a, a1,
    // a2, b.
    root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    // Set before the children are made, so that each of them starts out under the root.
    scene->SetSceneRoot(root);
    a = Child("a", root);
    a1 = Child("a1", a);
    a2 = Child("a2", a);
    b = Child("b", root);
  }
  Node* Child(const char* name, Node* parent) {
    auto* n = static_cast<Node*>(scene->CreateElement(Kind::Node, name));
    // The new node already hangs under the scene root. This moves it to its real parent, and for a
    // and b it names the parent they already have without listing them twice.
    n->SetParent(parent);
    return n;
  }
};

}  // namespace

TEST(SceneGraph, FreshGraphDefaults) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->GetRedrawCount(), 2);
  EXPECT_EQ(scene->GetSceneRoot(), nullptr);
  EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
  EXPECT_EQ(scene->GetCurrentViewport(), nullptr);
  EXPECT_EQ(scene->GetCurrentPhysics(), nullptr);
  EXPECT_EQ(scene->GetCompressionLevel(), 1);
  EXPECT_EQ(scene->GetFileName(), nullptr);
  auto* version = InterfaceOf<ClassVersion>(scene.get());
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetMajorVersion(), 0x200);
  EXPECT_EQ(version->GetMinorVersion(), 0);
  // The graph offers the interfaces for crunching and reading, but it has no Name of its own.
  EXPECT_NE(scene->GetInterface(InterfaceId::Crunch), nullptr);
  EXPECT_NE(scene->GetInterface(InterfaceId::IO), nullptr);
  EXPECT_EQ(scene->GetInterface(InterfaceId::Name), nullptr);

  // Here known says whether the getter accepts the id. The value column counts only for accepted
  // ids.
  struct {
    int id;
    bool known;
    int value;
  } options[] = {{2, true, 0},   {3, true, 0},    {5, true, 1000}, {8, true, 0},  {9, true, 1},
                 {10, true, 1},  {11, true, 0},   {12, true, 0},   {13, false, 0}, {14, true, 0},
                 {15, true, 0},  {0, false, 0},   {1, false, 0},   {4, false, 0}, {16, false, 0}};
  for (auto o : options) {
    // An id that is refused must leave the caller's variable alone, and -77 is no option's
    // default, so any write would show.
    int value = -77;
    EXPECT_EQ(scene->GetIntegerOption(o.id, &value), o.known) << o.id;
    EXPECT_EQ(value, o.known ? o.value : -77) << o.id;
  }
  // Ids 1 to 5 exist, while 0, 6 and 7 probe both sides of the range.
  for (int id = 0; id <= 7; ++id) {
    float value = -1;
    EXPECT_EQ(scene->GetFloatOption(id, &value), id >= 1 && id <= 5) << id;
    if (id >= 1 && id <= 5) {
      EXPECT_EQ(value, 0.5f);
    }
  }
  // Kinds 0 and 181 are the two ends of the list table. A valid kind gives an iterator even when
  // its list is empty; a later test shows that -1 and 182 give null.
  for (int kind : {0, 27, 181}) {
    Iterator* it = scene->GetList(kind, IteratorType::Read);
    ASSERT_NE(it, nullptr) << kind;
    EXPECT_EQ(it->GetCount(), 0);
    scene->ReleaseList(kind, &it);
  }
}

// The ids that can be set are not the ids that can be read: 13 can be set though the getter
// refuses it, and 15 can be read though the setter refuses it.
TEST(SceneGraph, OptionSettersAcceptTheKnownIds) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  for (int id : {2, 3, 5, 8, 9, 10, 11, 12, 13, 14}) EXPECT_TRUE(scene->SetIntegerOption(id, 42)) << id;
  for (int id : {0, 1, 4, 6, 7, 15, 16, -1}) EXPECT_FALSE(scene->SetIntegerOption(id, 42)) << id;
  int value = 0;
  scene->GetIntegerOption(5, &value);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(scene->SetFloatOption(5, 0.25f));
  EXPECT_FALSE(scene->SetFloatOption(6, 0.25f));
  float f = 0;
  scene->GetFloatOption(5, &f);
  EXPECT_EQ(f, 0.25f);
}

TEST(SceneGraph, CompressionPresets) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  // The rows depend on their order. Preset 7 is unknown and changes no option, so its row repeats
  // the values that preset 1 left behind.
  struct {
    int preset, dedupe;
    float tolerance, matrixTolerance;
    int optimiser1, optimiser2;
  } presets[] = {{2, 0, 0.5f, 0, 1, 0},
                 {0, 0, 0, 0, 0, 0},
                 {3, 0x0FFFFFFF, 0.5f, 0.5f, 1, 1},
                 {1, 1000, 0.5f, 0.5f, 1, 1},
                 {7, 1000, 0.5f, 0.5f, 1, 1}};  // unknown presets are only stored
  for (auto p : presets) {
    scene->SetCompressionLevel(p.preset);
    EXPECT_EQ(scene->GetCompressionLevel(), p.preset);
    int dedupe = -1, o1 = -1, o2 = -1;
    scene->GetIntegerOption(5, &dedupe);
    scene->GetIntegerOption(9, &o1);
    scene->GetIntegerOption(10, &o2);
    EXPECT_EQ(dedupe, p.dedupe) << p.preset;
    EXPECT_EQ(o1, p.optimiser1) << p.preset;
    EXPECT_EQ(o2, p.optimiser2) << p.preset;
    for (int id = 1; id <= 5; ++id) {
      float value = -1;
      scene->GetFloatOption(id, &value);
      // Options 1 to 4 share one tolerance and option 5 has its own. Preset 2 tells them apart
      // with 0.5 for the first four and 0 for the fifth.
      EXPECT_EQ(value, id == 5 ? p.matrixTolerance : p.tolerance) << p.preset << " option " << id;
    }
  }
}

TEST(SceneGraph, RedrawCountAndTimes) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  // Without force a request can only raise the count, so 1 does not replace the initial 2, while 5
  // further down does get through.
  scene->RequestRedraw(1, 0);
  EXPECT_EQ(scene->GetRedrawCount(), 2);
  scene->RequestRedraw(1, 0x100);
  EXPECT_EQ(scene->GetRedrawCount(), 2) << "only the low byte of force counts";
  // With force the count is taken as given, even when it is lower.
  scene->RequestRedraw(1, 1);
  EXPECT_EQ(scene->GetRedrawCount(), 1);
  scene->RequestRedraw(5, 0);
  EXPECT_EQ(scene->GetRedrawCount(), 5);
  // Sets exactly two pending redraws, one fewer than the updates that follow, so the third update
  // finds none.
  scene->RequestRedraw(2, 1);

  int elapsed = 0, last = 0;
  // After 16 the elapsed time is 16 and one redraw is left, after 20 it is 36 and none is left,
  // and after 30 it is 66. The last update had no redraw pending, so option 14 stays at 36.
  for (int step : {16, 20, 30}) {
    scene->SetTimeStep(step);
    EXPECT_EQ(scene->GetTimeStep(), step);
    scene->Update();
  }
  EXPECT_EQ(scene->GetRedrawCount(), 0);
  scene->GetIntegerOption(11, &elapsed);
  scene->GetIntegerOption(14, &last);
  EXPECT_EQ(elapsed, 66);
  EXPECT_EQ(last, 36) << "the elapsed time of the last update that found a redraw pending";
}

// Puts a recording fake, or a hook, at the stages of an update and compares the complete log, so a
// missing, repeated or displaced call fails alike.
TEST(SceneGraph, UpdateRunsEveryPartOnceInOrder) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  // These must be registered before the graph is made, because it creates its group cache during
  // its own construction.
  core.Creators().Set(Kind::GroupCache, &MakeElement<FakeGroupCache>);
  core.Creators().Set(Kind::InterpolationManager, &MakeElement<FakeInterpolation>);
  core.Creators().Set(Kind::Animation, &MakeElement<FakeAnimation>);
  Ref<NetClient> client(new FakeNetClient(core.get()));
  Ref<Selection> selection(new FakeSelection(core.get()));
  // The network client and the selection are not made by the graph here; the update finds them
  // through the core's entries.
  core->SetInstance(Kind::NetClient, client.get());
  core->SetInstance(Kind::Selection, selection.get());
  {
    auto scene = Make<SceneGraph>(core.get());
    ASSERT_NE(core->GetInstance(Kind::GroupCache), nullptr) << "the graph made the group cache";
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    scene->CreateElement(Kind::Animation, "spin");
    auto* camera = static_cast<Camera*>(scene->CreateElement(Kind::Camera, "eye"));
    ASSERT_EQ(scene->GetCurrentCamera(), camera);
    scene->CreateElement(Kind::DiscreteLOD, "house");
    Ref<Physics> physics(Make<Physics>(core.get()));
    // Returns 1 for a refusal and 0 for success, so the node has to be set before the physics is
    // offered again.
    EXPECT_EQ(scene->SetCurrentPhysics(physics.get()), 1) << "a physics without a node is refused";
    physics->SetNode(root);
    EXPECT_EQ(scene->SetCurrentPhysics(physics.get()), 0);
    for (int phase = 0; phase < 4; ++phase) {
      Iterator* it = scene->GetUpdateList(phase, IteratorType::Edit);
      ASSERT_NE(it, nullptr);
      // The local reference ends with the loop pass, so it is the update list that keeps the hook
      // alive until Update calls it.
      Ref<Element> hook(new FakePhaseHook(core.get(), "phase" + std::to_string(phase)));
      it->Append(hook.get());
      scene->ReleaseUpdateList(phase, &it);
    }
    // Phases run from 0 to 3, and a number beyond them yields no list.
    EXPECT_EQ(scene->GetUpdateList(4, IteratorType::Edit), nullptr);
    // The root moves: the group cache, which comes after the tree update,
    // must see its new world matrix.
    root->SetLocalPosition(-1, 3, 0, 0);
    // Clears whatever the setup above logged, so that the comparison starts with the update
    // itself.
    CallLog().clear();
    scene->SetTimeStep(16);
    scene->Update();
    EXPECT_EQ(root->GetWorldPositionX(), 3.0f);
    // Each phase finishes with its OnUpdateDone before the next part starts. The group cache is
    // called in two halves: 0 and 1 ahead of interpolation and physics, 2 and 3 once the camera
    // has moved and the levels of detail are chosen.
    EXPECT_EQ(CallLog(), std::vector<std::string>({
                             "phase0.OnUpdate 16", "phase0.OnUpdateDone",
                             "animation.Update 16",
                             "phase1.OnUpdate 16", "phase1.OnUpdateDone",
                             "phase2.OnUpdate 16", "phase2.OnUpdateDone",
                             "groupcache.Update 0", "groupcache.Update 1",
                             "interpolation.Update 16",
                             "physics.Step 16",
                             "netclient.Update",
                             "camera.Navigate 16",
                             "lod.SelectLevel",
                             "groupcache.Update 2", "groupcache.Update 3",
                             "selection.Update",
                             "phase3.OnUpdate 16", "phase3.OnUpdateDone",
                         }));
    // The physics refers to the root node, so it is let go before the clean-up removes that node.
    scene->SetCurrentPhysics(nullptr);
    scene->CleanUp();
  }
  // This test installed the two entries, so it also takes them out before its references end.
  core->SetInstance(Kind::NetClient, nullptr);
  core->SetInstance(Kind::Selection, nullptr);
}

// The fake clock moves on by a fixed step with each reading, which makes the time budget testable
// without waiting: the larger the step, the fewer elements are handled in one update.
TEST(SceneGraph, LevelOfDetailSelectionStopsAfterItsBudget) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  Ref<FakeClock> clock(new FakeClock(core.get()));
  core->SetInstance(Kind::SystemTime, clock.get());
  {
    auto scene = Make<SceneGraph>(core.get());
    scene->CreateElement(Kind::Camera, "eye");
    for (int i = 0; i < 25; ++i) scene->CreateElement(Kind::DiscreteLOD, ("lod" + std::to_string(i)).c_str());
    auto selections = [] {
      // Adds the result of the comparison as 0 or 1 for each log entry.
      int n = 0;
      for (const std::string& call : CallLog()) n += call == "lod.SelectLevel";
      return n;
    };
    struct {
      // A clock that stands still or moves by 4 ms lets all 25 elements through. At 6 ms the
      // update stops after 20 and at 11 ms after 10.
      int msPerRead, selected;
    } cases[] = {{0, 25}, {4, 25}, {6, 20}, {11, 10}};
    for (auto c : cases) {
      clock->stepMs = c.msPerRead;
      // Cleared for each case, so a count covers one update and not the sum of those before it.
      CallLog().clear();
      scene->Update();
      EXPECT_EQ(selections(), c.selected) << c.msPerRead << " ms per clock reading";
    }
    scene->CleanUp();
  }
  core->SetInstance(Kind::SystemTime, nullptr);
}

TEST(SceneGraph, CreateElementBuildsANodeTree) {
  SceneCore core;
  Tree tree(core.get());
  SceneGraph* scene = tree.scene.get();
  EXPECT_EQ(Names(ListOf(scene, Kind::Node)), std::vector<std::string>({"root", "a", "a1", "a2", "b"}));
  EXPECT_EQ(ChildNames(tree.root), std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(ChildNames(tree.a), std::vector<std::string>({"a1", "a2"}));
  // Every node starts with one identity Matrix frame.
  Iterator* frames = InterfaceOf<Animatable>(tree.a1)->GetFrames(IteratorType::Read);
  // Must hold before First and GetCurrent are used, since an empty list has no current entry to
  // compare.
  ASSERT_EQ(frames->GetCount(), 1);
  frames->First();
  EXPECT_TRUE(NearlyEqual(static_cast<Matrix*>(static_cast<Element*>(frames->GetCurrent()))->GetData(),
                          Identity().data(), 0));
  InterfaceOf<Animatable>(tree.a1)->ReleaseFrames(&frames);
  // A node made before the root has no parent; one made after is under it.
  auto other = Make<SceneGraph>(core.get());
  // Belongs to a different graph, so it also serves below as an element that the searches in the
  // first graph must not find.
  auto* orphan = static_cast<Node*>(other->CreateElement(Kind::Node, "orphan"));
  EXPECT_EQ(orphan->GetParent(), nullptr);
  // Both searches, from the front and from the end, answer every position,
  // first and last alike, read after each addition and within a removal
  // round (the round's removals made first).
  using Search = int (SceneGraph::*)(Element*);
  // Both searches face the same expectations. Each pass removes the two nodes it adds, so the
  // second pass starts from the same five nodes.
  for (Search index : {&SceneGraph::GetElementIndex, &SceneGraph::GetAppendedElementIndex}) {
    const auto at = [&](Element* element) { return (scene->*index)(element); };
    EXPECT_EQ(at(tree.a2), 3);
    EXPECT_EQ(at(orphan), -1);
    EXPECT_EQ(at(nullptr), -1);
    for (const auto& [node, position] : std::vector<std::pair<Node*, int>>{
             {tree.root, 0}, {tree.a, 1}, {tree.a1, 2}, {tree.a2, 3}, {tree.b, 4}})
      EXPECT_EQ(at(node), position);
    // Held by reference because the test still asks for the positions of these nodes after the
    // scene has removed them.
    Ref<Node> late(static_cast<Node*>(scene->CreateElement(Kind::Node, "late")));
    Ref<Node> later(static_cast<Node*>(scene->CreateElement(Kind::Node, "later")));
    EXPECT_EQ(at(late.get()), 5);
    EXPECT_EQ(at(later.get()), 6);
    EXPECT_EQ(at(tree.root), 0);
    {
      // Removals made while this object lives form one round. The searches must already leave out
      // a removed node: once late is gone, later moves from position 6 to 5.
      ScopedRemovals round(scene);
      EXPECT_EQ(scene->RemoveNodeTree(late.get()), 0);
      EXPECT_EQ(at(late.get()), -1);
      EXPECT_EQ(at(later.get()), 5);
      EXPECT_EQ(scene->RemoveNodeTree(later.get()), 0);
    }
    // Asked again after the round has closed, when the scene has finished its removals.
    EXPECT_EQ(at(later.get()), -1);
    EXPECT_EQ(at(tree.b), 4);
  }
  // An unknown kind and a known kind without a creator both give null.
  EXPECT_EQ(scene->CreateElement(Kind::Node + 1000, "x"), nullptr);
  core.Creators().Set(Kind::Wave, nullptr);
  EXPECT_EQ(scene->CreateElement(Kind::Wave, "no class"), nullptr);

  // World positions are sums along the parents here: a1 gets x = 1 + 10 = 11 and z = 3 + 0 = 3.
  // They are read only after Update has passed the move down the tree.
  tree.a->SetLocalPosition(-1, 1, 2, 3);
  tree.a1->SetLocalPosition(-1, 10, 0, 0);
  scene->Update();
  EXPECT_EQ(tree.a1->GetWorldPositionX(), 11.0f);
  EXPECT_EQ(tree.a1->GetWorldPositionZ(), 3.0f);
  // Since a2 is a child of a, this would close a loop, so the call returns 1 and leaves the tree
  // as it was.
  EXPECT_EQ(tree.a->SetParent(tree.a2), 1) << "a node is never its own ancestor";
  // The update walks the tree, which would have no end if the refused link had been made.
  scene->Update();
}

TEST(SceneGraph, FindByNameMatchesWildcardsWithoutCase) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  for (const char* name : {"Floor", "WALL_01", "wall_02", "Door"}) scene->CreateElement(Kind::Node, name);
  // Both wall names match, and the one created first is returned. In the same way "*OOR" finds
  // Floor before Door.
  EXPECT_STREQ(NameOf(scene->FindByName(Kind::Node, "wall*")), "WALL_01");
  EXPECT_STREQ(NameOf(scene->FindByName(Kind::Node, "*OOR")), "Floor");
  EXPECT_EQ(scene->FindByName(Kind::Node, "Roof"), nullptr);
  // A null pattern matches nothing, unlike "*", and neither an empty list nor a kind outside the
  // table is an error.
  EXPECT_EQ(scene->FindByName(Kind::Node, nullptr), nullptr);
  EXPECT_EQ(scene->FindByName(Kind::Mesh, "*"), nullptr);
  EXPECT_EQ(scene->FindByName(400, "*"), nullptr);

  auto out = Make<ElementContainer>(core.get());
  Iterator* it = out->GetIterator(IteratorType::Edit);
  scene->FindAllByName(Kind::Node, "*oo*", it);
  // Matches are appended to what the iterator already holds. The null pattern adds nothing, so the
  // result of the first call must remain unchanged.
  scene->FindAllByName(Kind::Node, nullptr, it);
  EXPECT_EQ(Names(Elements(it)), std::vector<std::string>({"Floor", "Door"}));
  out->ReleaseIterator(&it);
}

// A page's pattern may hold runs of a million stars: the scene matches its
// lists against the pattern with each run cut to one star, so a lookup costs
// time bounded by the names, not by names times the pattern.
TEST(SceneGraph, FindByNameMatchesEachNameAgainstSingleStars) {
  SceneCore core;
  // Must come before the core's string helper is first made, so that the scene's matching goes
  // through the recorder. The cast below confirms that it does.
  core.Creators().Set(Kind::StringUtil, &MakeElement<RecordingStringUtil>);
  auto scene = Make<SceneGraph>(core.get());
  auto* strings = dynamic_cast<RecordingStringUtil*>(core->GetInstance(Kind::StringUtil));
  ASSERT_NE(strings, nullptr);
  for (const char* name : {"Floor", "WALL_01", "wall_02", "Door"}) scene->CreateElement(Kind::Node, name);
  // 1 << 20 gives 1048576 stars, far more than any name has characters.
  const std::string stars(1 << 20, '*');
  EXPECT_STREQ(NameOf(scene->FindByName(Kind::Node, (stars + "02").c_str())), "wall_02");
  auto out = Make<ElementContainer>(core.get());
  Iterator* it = out->GetIterator(IteratorType::Edit);
  scene->FindAllByName(Kind::Node, ("w" + stars + "0" + stars).c_str(), it);
  EXPECT_EQ(Names(Elements(it)), std::vector<std::string>({"WALL_01", "wall_02"}));
  out->ReleaseIterator(&it);
  // With each run cut to one star the two patterns become "*02" and "w*0*", so four characters is
  // the longest that may reach the matcher.
  EXPECT_LE(strings->LongestPattern(), 4u);
}

TEST(SceneGraph, KindListsOutsideTheTableAnswerNull) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  // The valid kinds end at 181. The values lie just outside both ends and far beyond them, so a
  // check of only one bound would not pass.
  for (int kind : {-1, 182, 1000, -0x7FFFFFFF}) {
    EXPECT_EQ(scene->GetList(kind, IteratorType::Read), nullptr) << kind;
    EXPECT_EQ(scene->GetList(kind, IteratorType::Edit), nullptr) << kind;
    auto filter = Make<ElementTypeFilter>(core.get());
    // Detach gives up the local reference, so the call has to dispose of the filter although it
    // returns no list.
    EXPECT_EQ(scene->GetFilteredList(kind, IteratorType::Read, filter.Detach()), nullptr);
    Iterator* none = nullptr;
    // Releasing answers 0 even for a kind without a list and an iterator that is already null, so
    // callers need no special case.
    EXPECT_EQ(scene->ReleaseList(kind, &none), 0);
    EXPECT_EQ(SceneGraphImpOf(scene.get())->FindBySaveIndex(kind, 0), nullptr);
  }
  // The filter's reference passes with the call, also when it is refused.
  LiveElements live;
  // The only element made since the count began. A delta of 0 therefore means that the refused
  // call freed it.
  auto* filter = static_cast<ElementFilter*>(core->Create(Kind::ElementTypeFilter, 0));
  EXPECT_EQ(scene->GetFilteredList(-3, IteratorType::Read, filter), nullptr);
  EXPECT_EQ(live.Delta(), 0);
}

// An outer count covers the whole life of the graph, and an inner one shows how much a single tree
// removal frees.
TEST(SceneGraph, RemovingTreesAndCleaningUpLeaveNothingAlive) {
  SceneCore core;
  LiveElements live;
  {
    Tree tree(core.get());
    SceneGraph* scene = tree.scene.get();
    auto* animation = static_cast<Animation*>(scene->CreateElement(Kind::Animation, "walk"));
    // Two nodes share one animation, so removing them must drop both uses and still leave the
    // animation in its list for the call further down.
    tree.a1->SetAnimation(animation);
    tree.a2->SetAnimation(animation);
    InterfaceOf<Animatable>(tree.a)->SetFrameOverride(1);
    // Starts once the tree and the animation exist, so a negative delta is the number of elements
    // that the removal freed.
    LiveElements before;
    // Takes a with its children a1 and a2, and also removes a from the root's child list.
    EXPECT_EQ(scene->RemoveNodeTree(tree.a), 0);
    EXPECT_EQ(Names(ListOf(scene, Kind::Node)), std::vector<std::string>({"root", "b"}));
    EXPECT_EQ(ChildNames(tree.root), std::vector<std::string>({"b"}));
    // Three nodes with one frame list, child list, attached list, list
    // entry and Matrix each are gone; the name Strings too.
    EXPECT_LT(before.Delta(), -3 * 5);

    EXPECT_EQ(scene->RemoveAnimation(animation), 0);
    EXPECT_TRUE(ListOf(scene, Kind::Animation).empty());
    // Null is answered with 1, not treated as an empty tree.
    EXPECT_EQ(scene->RemoveNode(nullptr), 1);
    EXPECT_EQ(scene->RemoveNodeTree(nullptr), 1);

    gProgress.clear();
    scene->SetProgressCallback(&Collect, 9);
    // The second pass runs on a graph that is already empty. It must succeed and report its
    // beginning and end just like the first.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(scene->CleanUp(), 0);
    EXPECT_EQ(gProgress, std::vector<std::string>({"9:Clean-up Begin", "9:Clean-up Done", "9:Clean-up Begin",
                                                   "9:Clean-up Done"}));
    EXPECT_EQ(scene->GetSceneRoot(), nullptr);
    EXPECT_TRUE(ListOf(scene, Kind::Node).empty());
    ProgressCallback callback = nullptr;
    intptr_t data = 0;
    scene->GetProgressCallback(&callback, &data);
    EXPECT_EQ(callback, &Collect) << "callbacks survive the clean-up";
    EXPECT_EQ(data, 9);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Guards the cost of removal: the number of walks over a kind's list must not grow with the number
// of nodes removed. It also checks that nothing from the tree stays behind.
TEST(SceneGraph, RemovingABigTreeEditsEachKindListOnce) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  // Set before the graph is made, so that the graph's lists are themselves counting containers.
  core.Creators().Set(Kind::ElementContainer, &MakeElement<CountingContainer>);
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    // Nodes, meshes and lights outside the tree, made before and after it.
    auto outside = [&](const char* name) {
      // A mesh and a light each bring a node with the same name, so one call adds three nodes, one
      // mesh and one light.
      for (int kind : {Kind::Node, Kind::Mesh, Kind::Light}) scene->CreateElement(kind, name);
    };
    outside("early");
    // A first removal gives the interpolation manager's record list its
    // list form, and the lists walked below keep an array form once walked:
    // both happen before each count, so that the counts compare alike.
    scene->RemoveNode(static_cast<Node*>(scene->CreateElement(Kind::Node, "first")));
    auto walkLists = [&] {
      ChildNames(root);
      for (int kind : {Kind::Node, Kind::Mesh, Kind::Light}) ListOf(scene.get(), kind);
    };
    walkLists();
    // Everything counted from here on is either part of the tree or made by the second call to
    // outside.
    LiveElements beforeTree;
    // A tree of 3000 nodes, four children each; every tenth node carries a
    // mesh and every tenth another a light.
    constexpr int kNodes = 3000;
    std::vector<Node*> tree;
    for (int i = 0; i < kNodes; ++i) {
      // Of every ten indices, 0 gives a mesh and 5 a light, which makes 300 of each and 2400 plain
      // nodes.
      const int kind = i % 10 == 0 ? Kind::Mesh : i % 10 == 5 ? Kind::Light : Kind::Node;
      Element* element = scene->CreateElement(kind, ("n" + std::to_string(i)).c_str());
      Node* node = kind == Kind::Node ? static_cast<Node*>(element)
                   : kind == Kind::Mesh ? static_cast<Mesh*>(element)->GetNode()
                                        : static_cast<Light*>(element)->GetNode();
      ASSERT_NE(node, nullptr);
      // Nodes 1 to 4 go under node 0, nodes 5 to 8 under node 1, and so on. The parent's index is
      // always lower than i, so the parent is already in the vector.
      node->SetParent(i == 0 ? root : tree[static_cast<size_t>((i - 1) / 4)]);
      tree.push_back(node);
    }
    walkLists();
    // Measures what the late elements alone add, which is the exact amount that should remain once
    // the tree is gone.
    LiveElements beforeLate;
    outside("late");
    walkLists();
    const long late = beforeLate.Delta();
    // The seven are the root, three nodes named early and three named late.
    ASSERT_EQ(ListOf(scene.get(), Kind::Node).size(), static_cast<size_t>(kNodes + 7));

    // The counters are static and the walks above have raised them, so they are reset right before
    // the removal.
    CountingContainer::sReadWalks = CountingContainer::sEditWalks = 0;
    EXPECT_EQ(scene->RemoveNodeTree(tree[0]), 0);
    // The Node, Mesh and Light lists: each read once to learn what it holds
    // and edited once.
    EXPECT_EQ(CountingContainer::sEditWalks, 3);
    EXPECT_EQ(CountingContainer::sReadWalks, 3);
    // Brings the lists back into the walked form they had at the earlier counts, so that the two
    // deltas can be compared.
    walkLists();
    EXPECT_EQ(beforeTree.Delta(), late) << "everything the tree made is gone";
    // The nodes that stay keep their order, although those removed lay between early and late.
    EXPECT_EQ(Names(ListOf(scene.get(), Kind::Node)),
              std::vector<std::string>({"root", "early", "early", "early", "late", "late", "late"}));
    EXPECT_EQ(Names(ListOf(scene.get(), Kind::Mesh)), std::vector<std::string>({"early", "late"}));
    EXPECT_EQ(Names(ListOf(scene.get(), Kind::Light)), std::vector<std::string>({"early", "late"}));
    EXPECT_EQ(ChildNames(root), std::vector<std::string>({"early", "early", "early", "late", "late", "late"}));

    // A single removal also walks its list twice at most.
    for (int i = 0; i < kNodes; ++i) scene->CreateElement(Kind::Mesh, "more");
    // The newest mesh sits at the end of the list, so finding it means passing all the others.
    auto* last = KindCastAs<Mesh>(ListOf(scene.get(), Kind::Mesh).back());
    CountingContainer::sReadWalks = CountingContainer::sEditWalks = 0;
    EXPECT_EQ(scene->RemoveMesh(last), 0);
    EXPECT_EQ(CountingContainer::sEditWalks, 1);
    EXPECT_EQ(CountingContainer::sReadWalks, 1);
    // 3000 meshes plus early and late make 3002, less the one removed.
    EXPECT_EQ(ListOf(scene.get(), Kind::Mesh).size(), static_cast<size_t>(kNodes + 1));
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneGraph, CleanUpResetsTheSavedSettingsAndKeepsTheRest) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  // Level 0 sets options 5, 9 and 10 to 0, so the table below can show which of them the clean-up
  // puts back.
  scene->SetCompressionLevel(0);
  scene->SetIntegerOption(2, 500);
  scene->SetIntegerOption(3, 9);
  scene->SetIntegerOption(12, 1);
  scene->SetTimeStep(5);
  // One update with a step of 5 brings the elapsed time to 5, the value expected of option 11
  // afterwards.
  scene->Update();
  scene->SetFileName("a.mrv");
  InterfaceOf<ClassVersion>(scene.get())->SetMajorVersion(7);
  scene->CleanUp();
  int value = -1;
  float f = -1;
  struct {
    // Holds the values expected after the clean-up, for options that are reset as well as kept.
    // Options 2, 3 and 5 go back to their defaults, while 9 and 10 keep the 0 from level 0, and 11
    // and 12 keep what they had.
    int id, value;
  } kept[] = {{2, 0}, {3, 0}, {5, 1000}, {9, 0}, {10, 0}, {11, 5}, {12, 1}};
  for (auto k : kept) {
    scene->GetIntegerOption(k.id, &value);
    EXPECT_EQ(value, k.value) << k.id;
  }
  // Level 0 had set this tolerance to 0, so 0.5 shows that it was reset.
  scene->GetFloatOption(2, &f);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(scene->GetCompressionLevel(), 1);
  EXPECT_EQ(InterfaceOf<ClassVersion>(scene.get())->GetMajorVersion(), 0x200);
  EXPECT_STREQ(scene->GetFileName(), "a.mrv");
}

// The current camera and viewport must not outlast their place in the scene's lists, whether they
// leave through a removal call, with their node, or through an edit of the list itself.
TEST(SceneGraph, RemovingTheCurrentCameraOrViewportByAnyPathClearsIt) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  LiveElements live;
  {
    core.Creators().Set(Kind::InputManager, &MakeElement<FakeInputManager>);
    auto input = Make<InputManager>(core.get());
    core->SetInstance(Kind::InputManager, input.get());
    auto scene = Make<SceneGraph>(core.get());
    // The input manager's listeners show which camera receives input. They have to follow the
    // current camera, or input would reach one that is no longer current.
    auto listeners = [&] {
      Iterator* it = input->GetListeners(IteratorType::Read);
      std::vector<Element*> out = Elements(it);
      input->ReleaseListeners(&it);
      return out;
    };
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    auto* first = static_cast<Camera*>(scene->CreateElement(Kind::Camera, "first"));
    auto* second = static_cast<Camera*>(scene->CreateElement(Kind::Camera, "second"));
    EXPECT_EQ(scene->GetCurrentCamera(), first) << "a second camera does not replace the first";
    EXPECT_EQ(listeners(), std::vector<Element*>({first}));
    float speed = 0;
    first->GetCameraParameter(1, &speed);
    EXPECT_EQ(speed, 0.5f);
    EXPECT_EQ(first->GetCameraMovableValue(), 2);
    ASSERT_NE(first->GetNode(), nullptr);
    EXPECT_STREQ(NameOf(first->GetNode()), "first");
    EXPECT_STREQ(NameOf(first), "first") << "the name lands on the node";
    // Switching takes the old camera off the listeners and puts the new one on.
    scene->SetCurrentCamera(second);
    EXPECT_EQ(listeners(), std::vector<Element*>({second}));

    // RemoveCamera takes the camera's node and target node but not their
    // children.
    auto* target = static_cast<Node*>(scene->CreateElement(Kind::Node, "target"));
    auto* below = static_cast<Node*>(scene->CreateElement(Kind::Node, "below"));
    // A child of the camera's node. It must still be in the Node list after RemoveCamera, while
    // the nodes second and target are not.
    below->SetParent(second->GetNode());
    second->SetCameraTarget(target);
    EXPECT_EQ(scene->RemoveCamera(second), 0);
    EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
    EXPECT_TRUE(listeners().empty());
    EXPECT_EQ(Names(ListOf(scene.get(), Kind::Node)), std::vector<std::string>({"root", "first", "below"}));
    // The pointer is set to null within the call, which drops a pointer that is no longer valid
    // and checks the answer for null at the same time.
    EXPECT_EQ(scene->RemoveCamera(second = nullptr), 1);

    // Other ways a camera leaves its list.
    struct {
      const char* how;
      void (*remove)(SceneGraph*, Camera*);
    } paths[] = {
        {"DestroyElement", [](SceneGraph* s, Camera* c) { s->DestroyElement(c); }},
        {"RemoveNodeTree of its node", [](SceneGraph* s, Camera* c) { s->RemoveNodeTree(c->GetNode()); }},
        {"an edit walk", [](SceneGraph* s, Camera* c) {
           Iterator* it = s->GetList(Kind::Camera, IteratorType::Edit);
           for (it->First(); !it->IsEnd(); it->Next())
             if (it->GetCurrent() == static_cast<Element*>(c)) {
               // Separates the camera from its node before it leaves the list, since this route,
               // unlike RemoveCamera, does not deal with the node.
               c->SetNode(nullptr);
               it->RemoveCurrent();
               break;
             }
           s->ReleaseList(Kind::Camera, &it);
         }},
        {"emptying the list", [](SceneGraph* s, Camera* c) {
           c->SetNode(nullptr);
           // Asking for the Empty type clears the list during the call, so there is no walk and no
           // iterator to hand back.
           s->GetList(Kind::Camera, IteratorType::Empty);
         }},
    };
    for (auto path : paths) {
      auto* camera = static_cast<Camera*>(scene->CreateElement(Kind::Camera, path.how));
      // Makes the camera current by an explicit call, so each case starts from the same state even
      // though the camera named first is still in the scene.
      scene->SetCurrentCamera(camera);
      path.remove(scene.get(), camera);
      EXPECT_EQ(scene->GetCurrentCamera(), nullptr) << path.how;
      EXPECT_TRUE(listeners().empty()) << path.how;
    }

    auto* viewport = static_cast<Viewport*>(scene->CreateElement(Kind::Viewport, "view"));
    EXPECT_EQ(scene->GetCurrentViewport(), viewport);
    // A new viewport is placed on the scene root, not on a node of its own.
    EXPECT_EQ(viewport->GetNode(), root);
    scene->RemoveViewport(viewport);
    EXPECT_EQ(scene->GetCurrentViewport(), nullptr);
    viewport = static_cast<Viewport*>(scene->CreateElement(Kind::Viewport, "view2"));
    ASSERT_EQ(scene->GetCurrentViewport(), viewport);
    // The viewport, too, is cleared when its list is emptied without RemoveViewport.
    scene->GetList(Kind::Viewport, IteratorType::Empty);
    EXPECT_EQ(scene->GetCurrentViewport(), nullptr);
    scene->CleanUp();
    // The entry is withdrawn while the input manager is still held by the local reference.
    core->SetInstance(Kind::InputManager, nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneGraph, RemoveNodeTakesAttachedElementsAndTheRoot) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  LiveElements live;
  {
    Tree tree(core.get());
    SceneGraph* scene = tree.scene.get();
    auto* mesh = static_cast<Mesh*>(scene->CreateElement(Kind::Mesh, "chair"));
    auto* lod = scene->CreateElement(Kind::DiscreteLOD, "tree");
    EXPECT_EQ(Names(ListOf(scene, Kind::Node)),
              std::vector<std::string>({"root", "a", "a1", "a2", "b", "chair", "tree"}));
    EXPECT_STREQ(NameOf(mesh), "chair");
    // Fetched while the mesh is alive, because the removal is started from the node and takes the
    // mesh with it.
    Node* chair = mesh->GetNode();
    CallLog().clear();
    EXPECT_EQ(scene->RemoveNode(chair), 0);
    EXPECT_TRUE(ListOf(scene, Kind::Mesh).empty());
    EXPECT_EQ(scene->RemoveMesh(mesh = nullptr), 1);
    // Goes through the general call, which must still unload the element's resource. The log below
    // shows that this happens once.
    EXPECT_EQ(scene->DestroyElement(lod), 0);
    EXPECT_EQ(CallLog(), std::vector<std::string>({"lod.UnloadResource"}));
    EXPECT_TRUE(ListOf(scene, Kind::DiscreteLOD).empty());

    // Removing the root also clears it, so nothing keeps a removed node.
    EXPECT_EQ(scene->RemoveNodeTree(tree.root), 0);
    // The root is kept in a separate place from the Node list, so emptying the list would not be
    // enough.
    EXPECT_EQ(scene->GetSceneRoot(), nullptr);
    EXPECT_TRUE(ListOf(scene, Kind::Node).empty());
  }
  EXPECT_EQ(live.Delta(), 0);
}

// The failing calls return 1, and after a failed load or save the graph is left empty and not half
// filled.
TEST(SceneGraph, LoadOfAMissingFileAndSaveWithoutATargetFailCleanly) {
  SceneCore core;
  LiveElements live;
  {
    Tree tree(core.get());
    SceneGraph* scene = tree.scene.get();
    gProgress.clear();
    scene->SetProgressCallback(&Collect, 0);
    scene->SetFileName("scene.mrv");
    // The log holds two clean-ups after the file name, and the tree that was there before the load
    // is gone.
    EXPECT_EQ(scene->Load(), 1);
    EXPECT_EQ(gProgress, std::vector<std::string>({"0:Load Begin", "0:scene.mrv", "0:Clean-up Begin",
                                                   "0:Clean-up Done", "0:Clean-up Begin", "0:Clean-up Done"}));
    EXPECT_TRUE(ListOf(scene, Kind::Node).empty());
    int state = -1;
    scene->GetIntegerOption(8, &state);
    EXPECT_EQ(state, 0);

    Node* root = nullptr;
    // An address that is never followed. It only shows that a failed import leaves the caller's
    // pointer as it was.
    Node* marker = reinterpret_cast<Node*>(0x10);
    root = marker;
    EXPECT_EQ(scene->ImportScene("other.mrv", &root), 1);
    EXPECT_EQ(root, marker);
    // The failed import must not leave a sub-scene in the list.
    EXPECT_TRUE(ListOf(scene, Kind::SceneGraph).empty());

    scene->CreateElement(Kind::Node, "n");
    gProgress.clear();
    EXPECT_EQ(scene->Save(), 1) << "no save file name";
    // Protects the step back by four entries below: the first message and the last four make at
    // least five.
    ASSERT_GE(gProgress.size(), 5u);
    EXPECT_EQ(gProgress.front(), "0:Crunch Begin");
    // Only the first and the last messages are fixed, as the crunch may report more in between.
    EXPECT_EQ(std::vector<std::string>(gProgress.end() - 4, gProgress.end()),
              std::vector<std::string>({"0:Crunch End", "0:Save failed!", "0:Clean-up Begin", "0:Clean-up Done"}));
    // Saving empties the scene even when it fails, so the node made above is gone.
    EXPECT_TRUE(ListOf(scene, Kind::Node).empty());
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneGraph, SubScenesAreFoundByFileName) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto hall = Make<SceneGraph>(core.get());
    hall->SetFileName("http://example.org/levels/Hall.MRV");
    auto yard = Make<SceneGraph>(core.get());
    yard->SetFileName("/tmp/cache/yard.mrv");
    auto unnamed = Make<SceneGraph>(core.get());
    // The hall graph is offered twice but listed once, which gives three entries. The graph
    // without a file name is listed as well and must not disturb the searches.
    for (SceneGraph* g : {hall.get(), yard.get(), unnamed.get(), hall.get()}) scene->AddSubScene(g);
    EXPECT_EQ(ListOf(scene.get(), Kind::SceneGraph).size(), 3u);
    // Only the part after the last slash or backslash is compared, without regard to case, so the
    // folders may differ.
    EXPECT_EQ(scene->FindSubScene("C:\\downloads\\hall.mrv"), hall.get());
    EXPECT_EQ(scene->FindSubScene("yard.mrv"), yard.get());
    // The extension counts: the same base name with another ending is a different file.
    EXPECT_EQ(scene->FindSubScene("/elsewhere/yard.png"), nullptr);
    EXPECT_EQ(scene->FindSubScene(nullptr), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneGraph, MergeCopiesTheTreeOrAdoptsIt) {
  SceneCore core;
  // Registered before the graph is made, so that the merge's message to the group cache is logged.
  core.Creators().Set(Kind::GroupCache, &MakeElement<FakeGroupCache>);
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    Tree source(core.get());
    source.a->SetLocalPosition(-1, 1, 0, 0);
    source.root->SetLocalPosition(-1, 0, 5, 0);
    // Forces the count to 0, so the 2 expected after the merge can only come from the merge.
    scene->RequestRedraw(0, 1);
    scene->SetIntegerOption(13, 0);
    CallLog().clear();

    Node* merged = nullptr;
    scene->MergeScene(source.scene.get(), 1, &merged);
    ASSERT_NE(merged, nullptr);
    EXPECT_NE(merged, source.root);
    // The scene's own root comes first, followed by the clones in the order of the source's list.
    EXPECT_EQ(Names(ListOf(scene.get(), Kind::Node)),
              std::vector<std::string>({"root", "root", "a", "a1", "a2", "b"}));
    EXPECT_EQ(ChildNames(merged), std::vector<std::string>({"a", "b"}));
    // The clone is handed over without a parent, and the test attaches it to the scene's root
    // itself further down.
    EXPECT_EQ(merged->GetParent(), nullptr);
    EXPECT_EQ(scene->GetRedrawCount(), 2);
    EXPECT_EQ(CallLog(), std::vector<std::string>({"groupcache.Invalidate 4"}));
    EXPECT_EQ(ListOf(source.scene.get(), Kind::Node).size(), 5u) << "the source keeps its tree";

    // Below the cloned root the clones share the source's frames; the root
    // has copies of its own.
    Node* clonedA = static_cast<Node*>(scene->FindByName(Kind::Node, "a"));
    // Moving the source's node moves the clone as well, because both use the same frame.
    source.a->SetLocalPositionX(-1, 7);
    EXPECT_EQ(clonedA->GetLocalPositionX(-1), 7.0f);
    // The cloned root can be moved on its own: the source's root keeps its y of 5.
    merged->SetLocalPositionY(-1, -1);
    EXPECT_EQ(source.root->GetLocalPositionY(-1), 5.0f);
    merged->SetParent(root);

    Node* adopted = nullptr;
    scene->MergeScene(source.scene.get(), 0, &adopted);
    EXPECT_EQ(adopted, source.root);
    // Six nodes after the first merge and the five adopted ones.
    EXPECT_EQ(ListOf(scene.get(), Kind::Node).size(), 11u);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

// RegisterElement takes the address of a pointer that holds one reference. It may leave the
// pointer alone, swap it for an equal element that is already registered, or set it to null when
// the element is dropped.
TEST(SceneGraph, RegisterElementSharesAndDrops) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());

    // Empty containers, and with sharing Strings without text, are dropped.
    auto* empty = static_cast<Element*>(core->Create(Kind::ElementContainer, 0));
    // Gives the pointer the reference that the call takes over when it drops the element.
    empty->AddRef();
    EXPECT_EQ(graph->RegisterElement(Kind::ElementContainer, &empty, 1), 0);
    EXPECT_EQ(empty, nullptr);
    auto* blank = static_cast<Element*>(core->Create(Kind::String, 0));
    blank->AddRef();
    graph->RegisterElement(Kind::String, &blank, 1);
    EXPECT_EQ(blank, nullptr);

    // Equal Strings are registered once each (Strings are never shared);
    // equal matrices are shared within the dedupe depth.
    auto text = [&](const char* t) {
      auto* s = static_cast<String*>(core->Create(Kind::String, 0));
      s->AddRef();
      s->Set(t);
      return static_cast<Element*>(s);
    };
    Element* s1 = text("same");
    Element* s2 = text("same");
    graph->RegisterElement(Kind::String, &s1, 1);
    graph->RegisterElement(Kind::String, &s2, 1);
    EXPECT_NE(s1, s2);
    // Save indices count from 0, so the second String gets 1.
    EXPECT_EQ(InterfaceOf<Crunch>(s2)->GetSaveIndex(), 1);

    auto matrix = [&](float x) {
      auto* m = static_cast<Matrix*>(core->Create(Kind::Matrix, 0));
      m->AddRef();
      // Element 12 is the x translation, so the matrices differ in this one number.
      m->GetData()[12] = x;
      return static_cast<Element*>(m);
    };
    Element* m1 = matrix(1);
    Element* m2 = matrix(2);
    // Differs from m1 by 0.00001, which lies within the tolerance and counts as equal.
    Element* m3 = matrix(1.00001f);
    for (Element** slot : {&m1, &m2, &m3}) graph->RegisterElement(Kind::Matrix, slot, 1);
    EXPECT_EQ(m3, m1) << "the equal matrix took the registered one's place";
    EXPECT_EQ(ListOf(scene.get(), Kind::Matrix).size(), 2u);
    // The third matrix was shared, so the list holds only indices 0 and 1. Index 2 is already out
    // of range.
    EXPECT_EQ(graph->FindBySaveIndex(Kind::Matrix, 1), m2);
    for (int index : {-1, 2, 99}) EXPECT_EQ(graph->FindBySaveIndex(Kind::Matrix, index), nullptr) << index;

    // Option 5 is the dedupe depth. At 0 the new matrix is added although m2 is equal to it, and
    // so it gets index 2.
    scene->SetIntegerOption(5, 0);
    Element* m4 = matrix(2);
    graph->RegisterElement(Kind::Matrix, &m4, 1);
    EXPECT_NE(m4, m2) << "dedupe depth 0 shares nothing";
    // Restored because the sharing checks below need a depth above 0.
    scene->SetIntegerOption(5, 1000);

    // A container whose entries are all the same keeps one; a longer
    // container that starts like a registered one takes its place.
    auto container = [&](std::vector<Element*> entries) {
      auto* c = static_cast<ElementContainer*>(core->Create(Kind::ElementContainer, 0));
      c->AddRef();
      Iterator* it = c->GetIterator(IteratorType::Edit);
      for (Element* e : entries) it->Append(e);
      c->ReleaseIterator(&it);
      return static_cast<Element*>(c);
    };
    Element* uniform = container({m1, m1, m1});
    graph->RegisterElement(Kind::ElementContainer, &uniform, 1);
    ScopedIterator collapsed(static_cast<ElementContainer*>(uniform), IteratorType::Read);
    EXPECT_EQ(collapsed->GetCount(), 1);
    // The iterator is given back before more containers are registered.
    collapsed.Reset();
    Element* shortList = container({m2});
    Element* longList = container({m2, m1});
    graph->RegisterElement(Kind::ElementContainer, &shortList, 1);
    graph->RegisterElement(Kind::ElementContainer, &longList, 1);
    // The short list {m2} is the beginning of {m2, m1}, so the long one takes over its index. The
    // shortList pointer stays usable because the test holds a reference of its own.
    EXPECT_EQ(InterfaceOf<Crunch>(longList)->GetSaveIndex(), InterfaceOf<Crunch>(shortList)->GetSaveIndex());
    EXPECT_EQ(graph->FindBySaveIndex(Kind::ElementContainer, InterfaceOf<Crunch>(shortList)->GetSaveIndex()),
              longList);

    // Entries of a container are registered in place, equal ones replaced.
    Element* m5 = matrix(2);
    Element* m6 = matrix(6);
    Element* holder = container({m5, m6});
    // Both m2 and m4 are equal to m5. The entry becomes m4, which was registered later.
    graph->RegisterContainerEntries(static_cast<ElementContainer*>(holder), 1);
    ScopedIterator entries(static_cast<ElementContainer*>(holder), IteratorType::Read);
    std::vector<Element*> seen = Elements(entries.get());
    EXPECT_EQ(seen[0], m4) << "the most recent equal matrix";
    EXPECT_EQ(seen[1], m6);
    // m1, m2 and m4 take the indices 0 to 2, so m6, which equals none of them, gets 3.
    EXPECT_EQ(InterfaceOf<Crunch>(m6)->GetSaveIndex(), 3);
    entries.Reset();

    // One release for each reference the test holds. m3 now points to the same matrix as m1, which
    // is therefore released twice, once for each pointer. The dropped elements are absent because
    // their pointers are null.
    for (Element* e : {s1, s2, m1, m2, m3, m4, m5, m6, uniform, shortList, longList, holder}) e->Release();
  }
  EXPECT_EQ(live.Delta(), 0);
}

// A saved index list can hold any number, so the start, the count and each index are probed with
// values outside their range.
TEST(SceneGraph, ResolveReferenceListBoundsWhatItReads) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    auto* a = static_cast<Node*>(scene->CreateElement(Kind::Node, "a"));
    auto* b = static_cast<Node*>(scene->CreateElement(Kind::Node, "b"));
    auto* m = static_cast<Matrix*>(core->Create(Kind::Matrix, 0));
    m->GetData()[13] = 4;
    Iterator* it = scene->GetList(Kind::Matrix, IteratorType::Edit);
    it->Append(static_cast<Element*>(m));
    scene->ReleaseList(Kind::Matrix, &it);
    // A saved index list as a reader leaves it: plain values.
    auto* indices = static_cast<ElementContainer*>(core->Create(Kind::ElementContainer, 0));
    // The entries are numbers and not elements, so the container must be told before any are
    // added.
    indices->SetEntryMode(EntryMode::PlainIndex);
    it = indices->GetIterator(IteratorType::Edit);
    // With one matrix in the scene only index 0 is valid, and the other three must give identity
    // matrices. With two nodes, 0 and 1 are valid and stand for a and b.
    for (int value : {0, -1, 7, 1}) it->Append(PlainContent(value));
    indices->ReleaseIterator(&it);
    it = scene->GetList(Kind::ElementContainer, IteratorType::Edit);
    it->Append(static_cast<Element*>(indices));
    scene->ReleaseList(Kind::ElementContainer, &it);

    auto target = Make<ElementContainer>(core.get());
    // Asks for 1000 entries starting at 0, although the index list has only four.
    graph->ResolveReferenceList(target.get(), Kind::Matrix, 0, 1000, nullptr);
    ScopedIterator copies(target.get(), IteratorType::Read);
    std::vector<Element*> matrices = Elements(copies.get());
    ASSERT_EQ(matrices.size(), 4u) << "no more than the list holds";
    EXPECT_NE(matrices[0], static_cast<Element*>(m)) << "private copies";
    EXPECT_EQ(static_cast<Matrix*>(matrices[0])->GetData()[13], 4.0f);
    for (int i : {1, 2, 3}) EXPECT_TRUE(NearlyEqual(static_cast<Matrix*>(matrices[i])->GetData(), Identity().data(), 0));
    copies.Reset();

    // Resolved nodes are put under the last argument. Index 1 places b under a, while index 0
    // names a itself and must not make it its own parent.
    graph->ResolveReferenceList(target.get(), Kind::Node, 0, 4, a);
    EXPECT_EQ(b->GetParent(), a);
    // The first entry names a, but b is already below a, so the link is refused.
    graph->ResolveReferenceList(target.get(), Kind::Node, 0, 2, b);
    EXPECT_EQ(a->GetParent(), nullptr) << "a node never becomes its own ancestor";

    // The start lies beyond the four entries, so there is nothing to read.
    graph->ResolveReferenceList(target.get(), Kind::Node, 5, 3, a);
    graph->ResolveReferenceList(target.get(), Kind::String, 0, 2, nullptr);
    ScopedIterator strings(target.get(), IteratorType::Read);
    // The scene has no Strings, so both entries become null. Exactly two entries also means that
    // the matrices from the first call were replaced, not added to.
    EXPECT_EQ(Elements(strings.get()), std::vector<Element*>({nullptr, nullptr}));
    strings.Reset();
    b->SetParent(nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// A graph that is entered in the core must not be reachable through it after its end, and neither
// may the interpolation manager it brought along.
TEST(SceneGraph, DestroyClearsTheCoreEntryAndItsServices) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    core->SetInstance(Kind::SceneGraph, scene.get());
    EXPECT_NE(core->GetInstance(Kind::InterpolationManager), nullptr);
    // A second graph lives on the same core and ends first, so the entries are cleared correctly
    // even when the core has served two graphs.
    Tree tree(core.get());
  }
  EXPECT_EQ(core->GetInstance(Kind::SceneGraph), nullptr);
  EXPECT_EQ(core->GetInstance(Kind::InterpolationManager), nullptr);
  EXPECT_EQ(live.Delta(), 0);
}
