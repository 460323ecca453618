// Levels of detail: the DiscreteLOD with its node, name and ranges, the
// LODRangeInfo, their records, and what a save keeps of them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/LODRangeInfo.h"
#include "scene/LevelOfDetail.h"
#include "scene/ResourceIO.h"
#include "tests/scene/RecordTestSupport.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Copies the pointers out and hands the read iterator back before returning, so no test keeps the
// list open. The vector holds plain pointers and keeps no range alive.
std::vector<Element*> RangesOf(DiscreteLOD* lod) {
  Iterator* it = lod->GetRanges(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  lod->ReleaseRanges(&it);
  return out;
}

// Shows the node's side of a link, so a test can check that SetNode changed both the object and
// the node's list.
std::vector<Element*> AttachedTo(Node* node) {
  Iterator* it = node->GetElements(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  node->ReleaseElements(&it);
  return out;
}

}  // namespace

// The objects live in an inner block so that their references are gone when the live count is read
// at the end.
TEST(LevelOfDetail, ANewObjectAndItsSides) {
  SceneCore core;
  LiveElements live;
  {
    auto lod = Make<DiscreteLOD>(core.get());
    ASSERT_TRUE(lod);
    // Compared with a literal number, so a change to the value of the kind constant fails here.
    EXPECT_EQ(lod->GetKind(), 160);
    for (int id : {InterfaceId::LevelOfDetail, InterfaceId::ResourceIO, InterfaceId::Animatable, InterfaceId::Name,
                   InterfaceId::Crunch, InterfaceId::IO})
      EXPECT_NE(lod->GetInterface(id), nullptr) << id;
    EXPECT_EQ(lod->GetInterface(InterfaceId::Array), nullptr);
    // A result of 0 would mean equal. Even an object compared with itself gives -1, so a save
    // cannot fold two of them into one.
    EXPECT_EQ(InterfaceOf<Crunch>(lod.get())->Compare(lod.get()), -1) << "never merged";
    EXPECT_TRUE(RangesOf(lod.get()).empty());

    auto* animatable = InterfaceOf<Animatable>(lod.get());
    // This kind has no frame list and answers with null, so a caller must test the iterator before
    // using it. The range list is different: it exists and is merely empty.
    EXPECT_EQ(animatable->GetFrames(IteratorType::Read), nullptr);
    // Each setter gets the opposite of the value expected below, which shows that the calls have
    // no effect. The lock that matters to level selection sits on the node instead.
    animatable->SetVisible(0);
    animatable->SetEnabled(0);
    animatable->SetLocked(1);
    EXPECT_TRUE(animatable->GetVisible());
    EXPECT_TRUE(animatable->GetEnabled());
    EXPECT_FALSE(animatable->GetLocked());

    auto* resource = InterfaceOf<ResourceIO>(lod.get());
    // Setting the path succeeds although this test creates no such file, and it loads nothing, so
    // the unload that follows has nothing to do and reports success.
    EXPECT_EQ(resource->SetResourcePath("level.mrv"), 0);
    EXPECT_STREQ(resource->GetResourcePath(), "level.mrv");
    EXPECT_EQ(resource->UnloadResource(), 0) << "nothing loaded";

    auto range = Make<LODRangeInfo>(core.get());
    EXPECT_EQ(range->GetKind(), 161);
    EXPECT_EQ(range->GetURL(), nullptr);
    EXPECT_FLOAT_EQ(range->GetMaxValue(), 0.0f);
    range->SetURL("http://example.org/near.mrv");
    range->SetMaxValue(12.5f);
    EXPECT_STREQ(range->GetURL(), "http://example.org/near.mrv");
    EXPECT_FLOAT_EQ(range->GetMaxValue(), 12.5f);
    EXPECT_EQ(InterfaceOf<Crunch>(range.get())->Compare(range.get()), -1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(LevelOfDetail, TheNodeCarriesTheObjectAndLendsItsName) {
  SceneCore core;
  LiveElements live;
  {
    auto first = Make<Node>(core.get());
    auto second = Make<Node>(core.get());
    InterfaceOf<Name>(first.get())->SetName("tower");
    auto lod = Make<DiscreteLOD>(core.get());
    // With neither a name of its own nor a node to ask, the object answers null, not an empty
    // string.
    EXPECT_EQ(NameOf(lod.get()), nullptr);
    lod->SetNode(first.get());
    EXPECT_EQ(lod->GetNode(), first.get());
    EXPECT_EQ(AttachedTo(first.get()), std::vector<Element*>({lod.get()}));
    EXPECT_STREQ(NameOf(lod.get()), "tower") << "an unnamed object answers with its node's name";
    InterfaceOf<Name>(lod.get())->SetName("own");
    EXPECT_STREQ(NameOf(lod.get()), "own");

    // Moves straight from one node to the other without detaching first. SetNode has to take the
    // object out of the old list itself, or two nodes would claim it.
    lod->SetNode(second.get());
    EXPECT_TRUE(AttachedTo(first.get()).empty());
    EXPECT_EQ(AttachedTo(second.get()), std::vector<Element*>({lod.get()}));

    // The node's list may hold the only reference.
    DiscreteLOD* held = lod.get();
    // From here on, held is valid only as long as the second node's list keeps the object alive.
    lod.Reset();
    ASSERT_EQ(AttachedTo(second.get()).size(), 1u);
    // Leaving the list can drop the last reference while SetNode is still running, so the method
    // must not touch the object after that point. The pointer held is not used again.
    held->SetNode(nullptr);
    EXPECT_TRUE(AttachedTo(second.get()).empty());
  }
  EXPECT_EQ(live.Delta(), 0);
}

// A record is four fixed values followed by three tagged groups, each closed by an end mark. The
// test reads a full one, writes it back, then tries each shorter length.
TEST(LevelOfDetail, Records) {
  SceneCore core;
  auto lod = Make<DiscreteLOD>(core.get());
  // Group entries of any tag are skipped.
  const std::vector<unsigned char> record =
      Bytes().I32(3).I32(7).U32(2).I32(5).Tag16(4, 9).End().U16(1).U32(8).End().U16(0).F32(1.5f).End();
  int position = 0;
  EXPECT_EQ(LoadRecord(core.get(), lod.get(), record, &position), 0);
  // The position must end just past the third end mark. If skipped entries were not counted,
  // whatever follows the record would be read from the wrong place.
  EXPECT_EQ(position, static_cast<int>(record.size()));
  // The fixed values come back unchanged, but the groups are written empty: skipped entries are
  // not kept.
  EXPECT_EQ(RecordOf(core.get(), lod.get()), Bytes().I32(3).I32(7).U32(2).I32(5).End().End().End().v);
  // Runs from an empty record to one that lacks just its last byte. Each length gets a fresh
  // object, so no earlier attempt can influence the result.
  for (size_t length = 0; length < record.size(); ++length) {
    auto fresh = Make<DiscreteLOD>(core.get());
    std::vector<unsigned char> cut(record.begin(), record.begin() + static_cast<long>(length));
    EXPECT_EQ(LoadRecord(core.get(), fresh.get(), cut), 1) << length;
  }

  auto range = Make<LODRangeInfo>(core.get());
  const std::vector<unsigned char> rangeRecord = Bytes().I32(4).F32(250.0f);
  EXPECT_EQ(LoadRecord(core.get(), range.get(), rangeRecord), 0);
  EXPECT_FLOAT_EQ(range->GetMaxValue(), 250.0f);
  EXPECT_EQ(RecordOf(core.get(), range.get()), rangeRecord);
  auto untouched = Make<LODRangeInfo>(core.get());
  untouched->SetMaxValue(3.0f);
  // The integer is complete, but only two of the float's four bytes are there. The load fails, and
  // the old maximum of 3 has to survive, so values may be stored only once the reading has
  // succeeded.
  EXPECT_EQ(LoadRecord(core.get(), untouched.get(), Bytes().I32(4).U8({0, 0})), 1);
  EXPECT_FLOAT_EQ(untouched->GetMaxValue(), 3.0f) << "a short record changes nothing";
}

// Builds, saves and reloads the same scene twice, with option 12 off and then on. The level must
// be missing from both files; the object itself only from the second.
TEST(LevelOfDetail, LevelsAreNeverSavedAndOptionTwelveDropsTheObjects) {
  SceneCore core;
  fs::path folder = NewFolder("levels");
  for (int drop : {0, 1}) {
    // One file for each option value, so the second round cannot pass by reading what the first
    // one wrote.
    fs::path file = folder / ("scene" + std::to_string(drop) + ".mrv");
    {
      auto scene = Make<SceneGraph>(core.get());
      scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
      // Held by a reference because the object is still asked for its level root after Save, even
      // in the round that drops such objects.
      Ref<DiscreteLOD> lod(KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, "tower")));
      Iterator* it = lod->GetRanges(IteratorType::Edit);
      auto range = Make<LODRangeInfo>(core.get());
      range->SetURL("tower-near.mrv");
      range->SetMaxValue(40.0f);
      it->Append(static_cast<Element*>(range.get()));
      lod->ReleaseRanges(&it);
      // A level hung under the object's node, as a merge leaves it.
      auto* level = KindCastAs<Node>(scene->CreateElement(Kind::Node, "level"));
      // No SetNode call was needed: creating the object through the scene also gave it a node,
      // which goes by the same name.
      level->SetParent(lod->GetNode());
      lod->SetLevelRoot(level);
      scene->SetIntegerOption(12, drop);
      scene->SetSaveFileName(file.c_str());
      ASSERT_EQ(scene->Save(), 0) << drop;
      // Saving takes the level off the live object too, not just out of the file, and does so with
      // either option value.
      EXPECT_EQ(lod->GetLevelRoot(), nullptr) << drop;
    }
    auto loaded = Make<SceneGraph>(core.get());
    loaded->SetFileName(file.c_str());
    ASSERT_EQ(loaded->Load(), 0) << drop;
    EXPECT_EQ(loaded->FindByName(Kind::Node, "level"), nullptr) << drop;
    // Option 12 drops the object but leaves the node that carried it, so anything else on that
    // node keeps its place.
    ASSERT_NE(loaded->FindByName(Kind::Node, "tower"), nullptr) << drop;
    std::vector<Element*> lods = ListOf(loaded.get(), Kind::DiscreteLOD);
    if (drop) {
      EXPECT_TRUE(lods.empty());
      continue;
    }
    ASSERT_EQ(lods.size(), 1u);
    auto* lod = KindCastAs<DiscreteLOD>(lods[0]);
    EXPECT_STREQ(NameOf(lod), "tower");
    std::vector<Element*> ranges = RangesOf(lod);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_STREQ(KindCastAs<LODRangeInfo>(ranges[0])->GetURL(), "tower-near.mrv");
    EXPECT_FLOAT_EQ(KindCastAs<LODRangeInfo>(ranges[0])->GetMaxValue(), 40.0f);
    // Counts the ranges of the whole scene, not just those of this object, to show that loading
    // made no second copy.
    EXPECT_EQ(ListOf(loaded.get(), Kind::LODRangeInfo).size(), 1u);
  }
}

TEST(LevelOfDetail, UnloadingTakesTheLevelOutOfTheDisplayedScene) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    // UnloadResource looks for the scene here, in the core's instance, and not through the object.
    // The second half of the test clears the instance to show this.
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    auto* lod = KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, "tower"));
    auto* level = KindCastAs<Node>(scene->CreateElement(Kind::Node, "level"));
    level->SetParent(lod->GetNode());
    // A node below the level root, to check that unloading removes the whole branch and not just
    // its top.
    KindCastAs<Node>(scene->CreateElement(Kind::Node, "inside"))->SetParent(level);
    lod->SetLevelRoot(level);
    EXPECT_EQ(InterfaceOf<ResourceIO>(lod)->UnloadResource(), 0);
    EXPECT_EQ(lod->GetLevelRoot(), nullptr);
    EXPECT_EQ(scene->FindByName(Kind::Node, "level"), nullptr);
    EXPECT_EQ(scene->FindByName(Kind::Node, "inside"), nullptr);
    // The object's own node stays; just the branch below it is gone.
    EXPECT_TRUE(ChildrenOf(lod->GetNode()).empty());

    // Without a displayed scene the level cannot be taken out.
    core->SetInstance(Kind::SceneGraph, nullptr);
    auto node = Make<Node>(core.get());
    lod->SetLevelRoot(node.get());
    // The failure leaves the level root as it was, so the object does not forget a level that is
    // still in place.
    EXPECT_EQ(InterfaceOf<ResourceIO>(lod)->UnloadResource(), 1);
    EXPECT_EQ(lod->GetLevelRoot(), node.get());
    // At the end of the block, node goes before scene does. The level root is cleared first, so
    // the object is not left pointing at it.
    lod->SetLevelRoot(nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

namespace {

/// The scene's resource requests as a download module would get them.
struct Requests {
  // The handler is a plain function, so the recorder travels as an integer in the user data and is
  // cast back here. A null name is recorded as an empty string, and only the latest requester is
  // kept. The return value goes back to the scene: 0 accepts the request, 1 refuses it.
  static int Handle(intptr_t userData, Element* requester, const char* name) {
    auto* self = reinterpret_cast<Requests*>(userData);
    self->names.emplace_back(name ? name : "");
    self->requester = requester;
    return self->answer;
  }
  std::vector<std::string> names;
  Element* requester = nullptr;
  int answer = 0;
};

/// A displayed scene with a camera at the origin and a level of detail on
/// a node whose distance the test sets; ranges 10, 50 and 100.
struct LevelRig {
  explicit LevelRig(Core* c) : core(c), scene(Make<SceneGraph>(c)) {
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "eye"));
    lod = KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, "tower"));
    // Only the first entry spells out its type; the braced ones after it take the same pair type.
    // The ranges are appended in rising order of their maximum.
    for (auto [url, max] : {std::pair{"http://h/near.mrv", 10.f}, {"http://h/mid.mrv", 50.f}, {"http://h/far.mrv", 100.f}}) {
      auto range = Make<LODRangeInfo>(core);
      range->SetURL(url);
      range->SetMaxValue(max);
      Iterator* it = lod->GetRanges(IteratorType::Edit);
      it->Append(range.get());
      lod->ReleaseRanges(&it);
    }
    // The scene keeps the address of this rig's own member, so a rig must not be copied or moved
    // once built.
    scene->SetBitmapRequestHandler(&Requests::Handle, reinterpret_cast<intptr_t>(&requests));
    // World matrices are written directly and no update pass runs, so the distances hold exactly
    // as the tests set them.
    camera->GetNode()->SetWorldMatrixData(Translate(0, 0, 0).data());
  }
  // The destructor's body runs before the members are released, so the core lets go of the scene
  // while it still exists.
  ~LevelRig() { core->SetInstance(Kind::SceneGraph, nullptr); }
  // The camera stands at the origin and the offset lies along one axis, so the offset is the
  // distance.
  void At(float distance) { lod->GetNode()->SetWorldMatrixData(Translate(0, distance, 0).data()); }
  int Select() { return InterfaceOf<LevelOfDetail>(lod)->SelectLevel(camera); }
  // Asks the node, since the object's own lock flag cannot be set.
  bool Locked() { return InterfaceOf<Animatable>(lod->GetNode())->GetLocked(); }
  // Stands in for the end of a download, so that the next Select may act again.
  void Unlock() { InterfaceOf<Animatable>(lod->GetNode())->SetLocked(0); }

  Core* core;
  Ref<SceneGraph> scene;
  // The camera and the object are plain pointers into the scene and are valid while the rig holds
  // it.
  Camera* camera = nullptr;
  DiscreteLOD* lod = nullptr;
  Requests requests;
};

}  // namespace

TEST(LevelOfDetail, TheSmallestRangeBeyondTheDistanceIsRequested) {
  struct Case {
    float distance;
    const char* expected;  // null: no level
  };
  // A maximum is exclusive. At 5 all three ranges qualify and 10 is the smallest. At exactly 10
  // the first is out, so 50 wins. At 99.9 just 100 is left, and at exactly 100 none is.
  const Case cases[] = {{5, "http://h/near.mrv"}, {10, "http://h/mid.mrv"}, {99.9f, "http://h/far.mrv"}, {100, nullptr}};
  SceneCore core;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // A new rig for each case: the lock and the remembered range of an earlier case would suppress
    // the request.
    LevelRig rig(core.get());
    rig.At(c.distance);
    EXPECT_EQ(rig.Select(), 0);
    if (c.expected) {
      ASSERT_EQ(rig.requests.names.size(), 1u);
      EXPECT_EQ(rig.requests.names[0], c.expected);
      EXPECT_EQ(rig.requests.requester, rig.lod);
      EXPECT_TRUE(rig.Locked());
    } else {
      // Having no matching range is not an error. Select still returns 0, and the node must stay
      // free, since no level will come to unlock it.
      EXPECT_TRUE(rig.requests.names.empty());
      EXPECT_FALSE(rig.Locked());
    }
  }
}

TEST(LevelOfDetail, ALockedNodeOrTheSameRangeAsksForNothingMore) {
  SceneCore core;
  LevelRig rig(core.get());
  // 20 is past the range of 10 and inside that of 50, so the mid level is requested and the node
  // locked.
  rig.At(20);
  rig.Select();
  // At 5 the near level would be the choice, but the lock stops the selection before it asks.
  rig.At(5);
  rig.Select();  // locked: the mid level is on its way
  EXPECT_EQ(rig.requests.names, (std::vector<std::string>{"http://h/mid.mrv"}));
  rig.Unlock();
  // 30 still falls in the range of 50. The object remembers the range it last asked for, so even
  // an unlocked node sends no second request.
  rig.At(30);
  rig.Select();  // the same range, though its level never came
  EXPECT_EQ(rig.requests.names.size(), 1u);
}

// A failed load frees the node but does not clear the remembered range. Without that memory, a
// missing file would be requested again at each selection.
TEST(LevelOfDetail, AFailingLevelUnlocksTheNodeAndIsAskedForOnlyAfterLeavingItsRange) {
  SceneCore core;
  LevelRig rig(core.get());
  rig.At(20);
  rig.Select();
  ASSERT_TRUE(rig.Locked());
  auto* resource = InterfaceOf<ResourceIO>(rig.lod);
  // Plays the part of the download module, but hands over a path where no file exists.
  resource->SetResourcePath((PrivateRoot() + "/missing/mid.mrv").c_str());
  EXPECT_EQ(resource->LoadResource(), 1);
  EXPECT_FALSE(rig.Locked());
  EXPECT_EQ(rig.lod->GetLevelRoot(), nullptr);
  rig.Select();
  EXPECT_EQ(rig.requests.names.size(), 1u);  // still the mid range
  rig.At(5);
  // Asks for the near level, which replaces mid as the remembered range and locks the node again.
  // It has to be unlocked by hand before the return to 20 can ask for mid a second time.
  rig.Select();
  rig.Unlock();
  rig.At(20);
  rig.Select();
  EXPECT_EQ(rig.requests.names,
            (std::vector<std::string>{"http://h/mid.mrv", "http://h/near.mrv", "http://h/mid.mrv"}));
}

// The handler's 1 comes back from Select, and the lock is undone. A node left locked would block
// each later selection, with no level on its way to free it.
TEST(LevelOfDetail, ARefusedRequestUnlocksTheNode) {
  SceneCore core;
  LevelRig rig(core.get());
  rig.requests.answer = 1;
  rig.At(20);
  EXPECT_EQ(rig.Select(), 1);
  EXPECT_FALSE(rig.Locked());
}

// The lock that holds a node while its level is on its way is no state of
// the content: a scene saved meanwhile loads with the node free, and its
// level of detail asks for its level as any other does.
TEST(LevelOfDetail, ASceneSavedWhileItsLevelIsOnItsWayAsksForItAgainWhenLoaded) {
  SceneCore core;
  const std::string file = (NewFolder("pending") / "pending.mrv").string();
  {
    // The rig ends with this block and takes its scene out of the core, so the loaded scene can be
    // displayed in its place.
    LevelRig rig(core.get());
    rig.At(20);
    rig.Select();
    ASSERT_TRUE(rig.Locked());
    rig.scene->SetSaveFileName(file.c_str());
    ASSERT_EQ(rig.scene->Save(), 0);
  }
  auto loaded = Make<SceneGraph>(core.get());
  loaded->SetFileName(file.c_str());
  ASSERT_EQ(loaded->Load(), 0);
  core->SetInstance(Kind::SceneGraph, loaded.get());
  Requests requests;
  // The handler belongs to the running program and not to the file, so the loaded scene needs one
  // of its own.
  loaded->SetBitmapRequestHandler(&Requests::Handle, reinterpret_cast<intptr_t>(&requests));
  std::vector<Element*> lods = ListOf(loaded.get(), Kind::DiscreteLOD);
  ASSERT_EQ(lods.size(), 1u);
  auto* lod = KindCastAs<DiscreteLOD>(lods[0]);
  EXPECT_FALSE(InterfaceOf<Animatable>(lod->GetNode())->GetLocked());
  auto* camera = KindCastAs<Camera>(loaded->FindByName(Kind::Camera, "eye"));
  ASSERT_NE(camera, nullptr);
  // The loaded nodes stand where their own matrices put them, both at the
  // origin: the nearest range.
  EXPECT_EQ(InterfaceOf<LevelOfDetail>(lod)->SelectLevel(camera), 0);
  // At distance 0 the range of 10 is the smallest that fits, so near is requested here although
  // mid was pending when the scene was saved.
  EXPECT_EQ(requests.names, (std::vector<std::string>{"http://h/near.mrv"}));
  EXPECT_TRUE(InterfaceOf<Animatable>(lod->GetNode())->GetLocked());
  core->SetInstance(Kind::SceneGraph, nullptr);
}

TEST(LevelOfDetail, ALevelAlreadyAmongTheSubScenesIsMergedAtOnceAndReplacedByTheNext) {
  SceneCore core;
  LevelRig rig(core.get());
  auto near = Make<SceneGraph>(core.get());
  near->SetFileName("/cache/near.mrv");
  near->SetSceneRoot(KindCastAs<Node>(near->CreateElement(Kind::Node, "near root")));
  KindCastAs<Node>(near->CreateElement(Kind::Node, "near part"))->SetParent(near->GetSceneRoot());
  rig.scene->AddSubScene(near.get());
  rig.At(5);
  EXPECT_EQ(rig.Select(), 0);
  // The level is merged within Select itself, so nothing is requested and no lock is left behind.
  EXPECT_TRUE(rig.requests.names.empty());
  EXPECT_FALSE(rig.Locked());
  Node* root = rig.lod->GetLevelRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetParent(), rig.lod->GetNode());
  // The name follows the file name near.mrv without its extension, in brackets, and not the
  // sub-scene's own root, which is called "near root".
  EXPECT_STREQ(InterfaceOf<Name>(root)->GetName(), "(near)");
  // Beyond every range the level goes.
  rig.At(500);
  EXPECT_EQ(rig.Select(), 0);
  EXPECT_EQ(rig.lod->GetLevelRoot(), nullptr);
  EXPECT_TRUE(ChildrenOf(rig.lod->GetNode()).empty());
}

// Both ranges have a maximum of 10 and both fit at distance 5. The search must replace its choice
// only for a strictly smaller maximum, or the twin appended last would win.
TEST(LevelOfDetail, OfTwoRangesWithTheSameMaximumTheEarlierIsUsed) {
  SceneCore core;
  LevelRig rig(core.get());
  auto twin = Make<LODRangeInfo>(core.get());
  twin->SetURL("http://h/near-twin.mrv");
  twin->SetMaxValue(10);
  Iterator* it = rig.lod->GetRanges(IteratorType::Edit);
  it->Append(twin.get());
  rig.lod->ReleaseRanges(&it);
  rig.At(5);
  rig.Select();
  EXPECT_EQ(rig.requests.names, (std::vector<std::string>{"http://h/near.mrv"}));
}
