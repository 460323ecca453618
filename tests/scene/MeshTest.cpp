/*
 * Tests meshes from their link to a node up to a full save and load, then three smaller element
 * kinds. A mesh borrows its node's name and is kept alive by the node's list. Its record has a
 * fixed part, three tagged groups, an optional sphere and an optional physics part, and the byte
 * builders spell that layout out. Links to other elements are saved as indices: the crunch passes
 * run before the record is written, and the Decrunch stages turn the indices back into pointers
 * after it is read. Fakes write to one shared call log, which tests clear before they look at it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "core/Name.h"
#include "core/String.h"
#include "scene/Animatable.h"
#include "scene/File.h"
#include "scene/Mesh.h"
#include "scene/MeshImp.h"
#include "scene/PrimitiveSphere.h"
#include "scene/SceneGraphImp.h"
#include "scene/Wave.h"
#include "tests/scene/GeometryFakes.h"
#include "tests/scene/GeometryTestSupport.h"
#include "tests/scene/RecordTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Null covers two cases: the element offers no Name at all, or it has one that was never set.
const char* NameOf(Element* e) {
  auto* name = InterfaceOf<Name>(e);
  return name ? name->GetName() : nullptr;
}

/// The default Mesh record: fixed part, three empty groups, no sphere, no
/// physics.
Bytes DefaultMeshRecord() { return Bytes().I32(-1).I32(-1).U32(0).I32(-1).End().End().End().I16(0).I16(0); }

// Bytes run 1, 4, 7 and so on, wrapping past 255: i = 84 gives 253 and i = 85 gives 256, stored as
// 0. As 3 shares no factor with 256, the 100 values are all different, so a shifted or reordered
// copy cannot pass for the right one.
std::vector<unsigned char> PhysicsBytes() {
  std::vector<unsigned char> bytes(100);
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>(i * 3 + 1);
  return bytes;
}

}  // namespace

TEST(Mesh, AnUnnamedMeshIsKnownByItsNode) {
  SceneCore core;
  LiveElements live;
  {
    auto mesh = Make<Mesh>(core.get());
    EXPECT_EQ(NameOf(mesh.get()), nullptr);
    auto node = Make<Node>(core.get());
    InterfaceOf<Name>(node.get())->SetName("chair");
    mesh->SetNode(node.get());
    EXPECT_STREQ(NameOf(mesh.get()), "chair");
    // While the mesh has no name of its own, asking it for Name hands out the node's object, so a
    // name set through that pointer changes the node.
    EXPECT_EQ(InterfaceOf<Name>(mesh.get()), InterfaceOf<Name>(node.get()));
    InterfaceOf<Name>(mesh.get())->SetName("seat");
    EXPECT_STREQ(NameOf(node.get()), "seat") << "the name lands on the node";
    // The cast goes straight to the mesh's own Name and bypasses the lookup that would hand out
    // the node's. Once this one is set, it wins over the node's name and the node keeps "seat".
    auto* own = static_cast<Name*>(static_cast<MeshImp*>(mesh.get()));
    own->SetName("mesh");
    EXPECT_STREQ(NameOf(mesh.get()), "mesh");
    EXPECT_STREQ(NameOf(node.get()), "seat");
    // With its own name cleared and no node to fall back on, the mesh has no name again.
    own->SetName(nullptr);
    mesh->SetNode(nullptr);
    EXPECT_EQ(NameOf(mesh.get()), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Mesh, SetNodeMovesTheMeshBetweenNodes) {
  SceneCore core;
  LiveElements live;
  {
    auto a = Make<Node>(core.get());
    auto b = Make<Node>(core.get());
    // Lists the elements attached to a node. An iterator taken with GetElements has to go back
    // through ReleaseElements, so the pointers are copied out first.
    auto attached = [](Node* node) {
      Iterator* it = node->GetElements(IteratorType::Read);
      std::vector<Element*> out = Elements(it);
      node->ReleaseElements(&it);
      return out;
    };
    // Kept as a raw pointer on purpose: a Ref here would hold the mesh alive and the release
    // checked at the end could not happen.
    auto* mesh = static_cast<Mesh*>(core->Create(Kind::Mesh, 0));
    mesh->SetNode(a.get());
    EXPECT_EQ(attached(a.get()), std::vector<Element*>({mesh}));
    // Setting a second node must also take the mesh out of the first one's list, so that it is
    // never in both.
    mesh->SetNode(b.get());
    EXPECT_TRUE(attached(a.get()).empty());
    EXPECT_EQ(attached(b.get()), std::vector<Element*>({mesh}));
    EXPECT_EQ(mesh->GetNode(), b.get());
    // The node's list holds the only reference: detaching lets the mesh go
    // once its call is over.
    LiveElements before;
    // The mesh pointer must not be used after this call. The count was taken while the mesh was
    // alive, so a negative difference shows that it has gone.
    mesh->SetNode(nullptr);
    EXPECT_TRUE(attached(b.get()).empty());
    EXPECT_LT(before.Delta(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Values 1 to 4 exist and are stored as signed 16-bit numbers: 70000 - 65536 = 4464, and 65535
// becomes -1. Other numbers are refused.
TEST(Mesh, ValuesKeepTheirLowSixteenBits) {
  SceneCore core;
  auto mesh = Make<Mesh>(core.get());
  struct {
    int which, set;
    bool known;
    int get;
  } cases[] = {
      {1, 70000, true, 4464}, {1, 65535, true, -1}, {2, 4, true, 4}, {3, -7, true, -7},
      {4, 1, true, 1},        {0, 3, false, 0},     {5, 3, false, 0}, {-1, 3, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mesh->SetValue(c.which, c.set), c.known) << c.which;
    // The marker 12345 shows whether GetValue wrote anything; for an unknown number the caller's
    // variable must stay as it was.
    int value = 12345;
    EXPECT_EQ(mesh->GetValue(c.which, &value), c.known) << c.which;
    EXPECT_EQ(value, c.known ? c.get : 12345) << c.which;
  }
  int renderPass = 0;
  mesh->GetValue(1, &renderPass);
  EXPECT_EQ(renderPass, -1) << "an unknown number changed nothing";
  EXPECT_FALSE(mesh->Reserved16(1, 2));
  EXPECT_FALSE(mesh->Reserved17(1, 2));
  EXPECT_FALSE(mesh->Reserved18(1, 2));
  EXPECT_FALSE(mesh->Reserved19(1, 2));
}

TEST(Mesh, FlagChangesInvalidateTheirGroupOnly) {
  SceneCore core;
  // The fake is registered before the cache is made, so the object set as the core's instance is
  // the one that logs its calls.
  core.Creators().Set(Kind::GroupCache, &MakeElement<FakeGroupCache>);
  auto cache = Make<GroupCache>(core.get());
  core->SetInstance(Kind::GroupCache, cache.get());
  auto mesh = Make<Mesh>(core.get());
  // The rows share one mesh and depend on their order: each starts from the state the previous one
  // left. "Look-at U again" expects no call just because the row before it already switched the
  // flag on.
  struct {
    const char* what;
    int (Mesh::*set)(int);
    int value;
    int stored;
    std::vector<std::string> calls;
  } cases[] = {
      {"look-at U on", &Mesh::SetMeshLookAtU, 1, 1, {"groupcache.Invalidate 0"}},
      {"look-at U again", &Mesh::SetMeshLookAtU, 5, 1, {}},
      {"look-at U, high byte only", &Mesh::SetMeshLookAtU, 0x100, 0, {"groupcache.Invalidate 0"}},
      {"look-at V on", &Mesh::SetMeshLookAtV, 1, 1, {"groupcache.Invalidate 0"}},
      {"occlusion on", &Mesh::SetMeshOcclusion, 2, 1, {"groupcache.Invalidate 2"}},
      {"occlusion off", &Mesh::SetMeshOcclusion, 0, 0, {"groupcache.Invalidate 2"}},
      {"collision", &Mesh::SetMeshCollision, 1, 1, {}},
      {"face sort", &Mesh::SetMeshFaceSort, 1, 1, {}},
      {"mouse over", &Mesh::SetMeshMouseOverEvent, 1, 1, {}},
      {"depth testing off", &Mesh::SetMeshDepthTesting, 0, 0, {}},
      {"2D", &Mesh::SetMeshIs2D, 1, 1, {}},
  };
  for (const auto& c : cases) {
    CallLog().clear();
    // The setter is called through a pointer to member, which lets one loop drive all the flags.
    EXPECT_EQ((mesh.get()->*c.set)(c.value), c.stored) << c.what;
    EXPECT_EQ(CallLog(), c.calls) << c.what;
  }
  EXPECT_FALSE(mesh->GetMeshLookAtU());
  EXPECT_TRUE(mesh->GetMeshLookAtV());
  EXPECT_TRUE(mesh->GetMeshCollision());
  EXPECT_FALSE(mesh->GetMeshDepthTesting());

  // Of these four calls two change something. The second 4 is no change, and 0x10000 cut to 16
  // bits is 0, the count V already has; the first 4 and the -2 each invalidate group 1.
  CallLog().clear();
  mesh->SetMeshUAngleImageCount(4);
  mesh->SetMeshUAngleImageCount(4);
  mesh->SetMeshVAngleImageCount(0x10000);
  mesh->SetMeshVAngleImageCount(-2);
  EXPECT_EQ(CallLog(), std::vector<std::string>({"groupcache.Invalidate 1", "groupcache.Invalidate 1"}));
  EXPECT_EQ(mesh->GetMeshUAngleImageCount(), 4);
  EXPECT_EQ(mesh->GetMeshVAngleImageCount(), -2);
  // Occlusion was left off by the table, so switching it on is a real change that would normally
  // reach the cache.
  core->SetInstance(Kind::GroupCache, nullptr);
  mesh->SetMeshOcclusion(1);  // no group cache: nothing to tell
}

TEST(Mesh, AttachmentsAreCountedAndReleased) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  LiveElements live;
  {
    auto mesh = Make<Mesh>(core.get());
    auto physics = Make<Physics>(core.get());
    auto other = Make<Node>(core.get());
    // Slots 1 to 3 exist. SetAttachment answers 0 when it stores and 1 for a slot number outside
    // that range, and a refused call leaves the other slots alone.
    EXPECT_EQ(mesh->SetAttachment(1, physics.get()), 0);
    mesh->SetAttachment(3, other.get());
    EXPECT_EQ(mesh->SetAttachment(4, other.get()), 1);
    EXPECT_EQ(mesh->SetAttachment(0, other.get()), 1);
    EXPECT_EQ(mesh->GetAttachment(1), physics.get());
    EXPECT_EQ(mesh->GetAttachment(2), nullptr);
    EXPECT_EQ(mesh->GetAttachment(3), other.get());
    EXPECT_EQ(mesh->GetAttachment(4), nullptr);
    // One reference belongs to the test and one to the mesh. The mesh must give its own back when
    // it dies, or the live count at the end would not return to zero.
    EXPECT_EQ(physics->GetRefCount(), 2);
    auto sphere = Make<PrimitiveSphere>(core.get());
    mesh->SetBoundingSphere(sphere.get());
    EXPECT_EQ(mesh->GetBoundingSphere(), sphere.get());
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Mesh, AnimatableSide) {
  SceneCore core;
  auto mesh = Make<Mesh>(core.get());
  auto* animatable = InterfaceOf<Animatable>(mesh.get());
  ASSERT_NE(animatable, nullptr);
  EXPECT_TRUE(animatable->GetVisible());
  EXPECT_TRUE(animatable->GetEnabled());
  EXPECT_FALSE(animatable->GetLocked());
  animatable->SetVisible(0);
  animatable->SetLocked(7);
  // A mesh accepts these two calls but keeps nothing from them; the getters below still give the
  // starting values.
  animatable->SetCurrentFrame(3);
  animatable->SetFrameOverride(1);
  EXPECT_FALSE(animatable->GetVisible());
  EXPECT_TRUE(animatable->GetLocked());
  EXPECT_EQ(animatable->GetCurrentFrame(), 0) << "the node chooses the frame shown";
  EXPECT_FALSE(animatable->GetFrameOverride());
  auto frame = Make<MeshFrame>(core.get());
  // Frames are added through an Edit iterator, which is released before a Read iterator is taken.
  Iterator* it = animatable->GetFrames(IteratorType::Edit);
  it->Append(static_cast<Element*>(frame.get()));
  animatable->ReleaseFrames(&it);
  it = animatable->GetFrames(IteratorType::Read);
  EXPECT_EQ(Elements(it), std::vector<Element*>({frame.get()}));
  animatable->ReleaseFrames(&it);
  EXPECT_EQ(mesh->GetArgument(), 0);
  EXPECT_EQ(mesh->SetArgument(2), 1);
  // Even against itself a mesh reports "different", so Compare never presents two meshes as
  // duplicates.
  EXPECT_EQ(InterfaceOf<Crunch>(mesh.get())->Compare(mesh.get()), -1);
}

TEST(Mesh, RecordWritesWhatDiffersFromTheDefaults) {
  SceneCore core;
  auto mesh = Make<Mesh>(core.get());
  // A fresh mesh writes no tags at all, since a tag is written only for a value that differs from
  // its default.
  EXPECT_EQ(RecordOf(core.get(), mesh.get()), DefaultMeshRecord().v);

  // Every value changed, with a sphere and a kept physics record.
  const std::vector<unsigned char> physics = PhysicsBytes();
  // The four leading numbers are the node index, name index, frame count and frame list index. No
  // Decrunch runs here, so they must survive the load unresolved and come back out unchanged.
  const std::vector<unsigned char> changed = Bytes()
                                                 .I32(4).I32(2).U32(3).I32(9)
                                                 .Tag16(0, 0).Tag16(1, 0).Tag16(2, -1).Tag16(3, 1).Tag16(4, 1)
                                                 .Tag16(6, 1).Tag16(7, 1).Tag16(8, 1).Tag16(9, 1).Tag16(10, 3)
                                                 .Tag16(11, 2).Tag16(12, -5).Tag16(13, 8).Tag16(14, 6).Tag16(15, 0)
                                                 .Tag16(16, 1).End()
                                                 .End()
                                                 .End()
                                                 .I16(1).Floats({2.5f}).U32(7)
                                                 .I16(1).Raw(physics.data(), physics.size());
  auto loaded = Make<Mesh>(core.get());
  ASSERT_EQ(LoadRecord(core.get(), loaded.get(), changed), 0);
  EXPECT_FALSE(loaded->GetMeshCollision()) << "a stored -1 is off";
  EXPECT_TRUE(loaded->GetMeshOcclusion());
  int value = 0;
  loaded->GetValue(3, &value);
  EXPECT_EQ(value, -5);
  EXPECT_EQ(loaded->GetMeshVAngleImageCount(), 6);
  EXPECT_FALSE(loaded->GetMeshDepthTesting());
  EXPECT_FALSE(InterfaceOf<Animatable>(loaded.get())->GetVisible());
  ASSERT_NE(loaded->GetBoundingSphere(), nullptr);
  EXPECT_EQ(loaded->GetBoundingSphere()->GetRadius(), 2.5f);
  // No creator for physics is registered in this test, so the mesh holds on to the raw bytes in
  // place of an attachment and writes them back later.
  EXPECT_EQ(loaded->GetAttachment(1), nullptr) << "no walking physics can be made yet";
  EXPECT_EQ(static_cast<MeshImp*>(loaded.get())->KeptPhysicsRecord(), physics);
  // The getter treats -1 as off while the record keeps the number itself, so loading and saving
  // does not turn it into 0 or 1.
  EXPECT_EQ(RecordOf(core.get(), loaded.get()), changed) << "written back as read, the -1 included";

  // Tag 5 and unknown tags are skipped and not written; values of the
  // other groups are read and dropped.
  auto skipping = Make<Mesh>(core.get());
  const std::vector<unsigned char> extra = Bytes()
                                               .I32(-1).I32(-1).U32(0).I32(-1)
                                               .Tag16(5, 1).Tag16(40, 3).Tag16(2, 1).End()
                                               .U16(1).U32(99).End()
                                               .U16(0).F32(1).End()
                                               .I16(0).I16(0);
  // Of the three 16-bit pairs only tag 2 is known. The 32-bit and float values must still be read
  // past, or the sphere and physics marks after them would be misread.
  ASSERT_EQ(LoadRecord(core.get(), skipping.get(), extra), 0);
  EXPECT_TRUE(skipping->GetMeshCollision());
  EXPECT_EQ(RecordOf(core.get(), skipping.get()),
            Bytes().I32(-1).I32(-1).U32(0).I32(-1).Tag16(2, 1).End().End().End().I16(0).I16(0).v);

  // A record without a sphere takes the sphere away; the prepared value is
  // never saved.
  loaded->SetValue(4, 1);
  // Loading replaces what the mesh held before: the absent sphere and physics parts remove the old
  // ones.
  ASSERT_EQ(LoadRecord(core.get(), loaded.get(), DefaultMeshRecord()), 0);
  EXPECT_EQ(loaded->GetBoundingSphere(), nullptr);
  const std::vector<unsigned char> rewritten = RecordOf(core.get(), loaded.get());
  EXPECT_EQ(std::vector<unsigned char>(rewritten.end() - 4, rewritten.end()), std::vector<unsigned char>(4, 0))
      << "no sphere, and no kept physics record any more";
}

TEST(Mesh, ShortRecordsAnswerOneAndKeepWhatArrived) {
  SceneCore core;
  const std::vector<unsigned char> whole =
      Bytes().I32(1).I32(-1).U32(0).I32(-1).Tag16(3, 1).End().End().End().I16(1).Floats({2}).U32(0).I16(1).U8({1, 2});
  // The cuts fall at and between the parts: 16 ends the fixed part, 20 the one pair, 26 the three
  // end marks, 28 the sphere mark and 36 the sphere. Even the whole 40 bytes are too short,
  // because the physics mark is followed by 2 bytes where a physics record takes 100.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{16}, size_t{21}, size_t{26}, size_t{36}, whole.size()}) {
    auto mesh = Make<Mesh>(core.get());
    std::vector<unsigned char> record(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_EQ(LoadRecord(core.get(), mesh.get(), record), 1) << cut;
    // From 26 bytes on the groups are complete, so the flag they carry must be in place although
    // the load as a whole answers 1.
    if (cut >= 26) {
      EXPECT_TRUE(mesh->GetMeshOcclusion()) << cut;
    }
    // A physics part that breaks off is not kept in pieces, so a later save cannot write a damaged
    // one.
    EXPECT_TRUE(static_cast<MeshImp*>(mesh.get())->KeptPhysicsRecord().empty()) << cut;
  }
}

TEST(Mesh, AWalkingPhysicsReadsAndWritesItsOwnRecord) {
  SceneCore core;
  LiveElements live;
  {
    // Once a creator exists the load makes a real attachment, which takes over the bytes. The mesh
    // then keeps no copy, and saving asks the attachment for its record.
    core.Creators().Set(Kind::Physics, &MakeElement<FakeRecordedPhysics>);
    const std::vector<unsigned char> physics = PhysicsBytes();
    const std::vector<unsigned char> record = DefaultMeshRecord().v;
    // The last two bytes of the default record are the "no physics" mark; they are cut off and
    // replaced by a mark of 1 and the 100 bytes.
    std::vector<unsigned char> withPhysics(record.begin(), record.end() - 2);
    Bytes tail;
    tail.I16(1).Raw(physics.data(), physics.size());
    withPhysics.insert(withPhysics.end(), tail.v.begin(), tail.v.end());
    auto mesh = Make<Mesh>(core.get());
    ASSERT_EQ(LoadRecord(core.get(), mesh.get(), withPhysics), 0);
    auto* attached = dynamic_cast<FakeRecordedPhysics*>(mesh->GetAttachment(1));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->record, physics);
    EXPECT_TRUE(static_cast<MeshImp*>(mesh.get())->KeptPhysicsRecord().empty());
    EXPECT_EQ(RecordOf(core.get(), mesh.get()), withPhysics);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Mesh, CrunchDropsAMeshWithoutSavedFramesAndDecrunchRestoresIt) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    auto* mesh = static_cast<Mesh*>(scene->CreateElement(Kind::Mesh, "table"));
    static_cast<Name*>(static_cast<MeshImp*>(mesh))->SetName("own");
    auto* crunch = InterfaceOf<Crunch>(mesh);
    auto frame = Make<MeshFrame>(core.get());
    Iterator* it = InterfaceOf<Animatable>(mesh)->GetFrames(IteratorType::Edit);
    it->Append(static_cast<Element*>(frame.get()));
    InterfaceOf<Animatable>(mesh)->ReleaseFrames(&it);
    // The save indices of the node and the frame are set by hand, because only the mesh's own
    // passes are run in this test.
    InterfaceOf<Crunch>(mesh->GetNode())->SetSaveIndex(0);

    // Pass 1 puts the mesh's frames into the scene's frame list, where they can be given indices.
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 1), 0);
    EXPECT_EQ(ListOf(scene.get(), Kind::MeshFrame), std::vector<Element*>({frame.get()}));
    // An index of -1 marks a frame that will not be saved. Pass 2 answers 1 when no frame of the
    // mesh is left to save, and 0 again once the frame has an index.
    InterfaceOf<Crunch>(frame.get())->SetSaveIndex(-1);
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 2), 1) << "its only frame was dropped";
    InterfaceOf<Crunch>(frame.get())->SetSaveIndex(0);
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 2), 0);
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 5), 8);
    // Written only after the passes, when the links of the mesh can be expressed as indices.
    const std::vector<unsigned char> record = RecordOf(core.get(), mesh);
    int32_t fixed[4];
    std::memcpy(fixed, record.data(), sizeof(fixed));
    EXPECT_EQ(fixed[0], 0) << "node";
    EXPECT_EQ(fixed[1], 0) << "name";
    EXPECT_EQ(fixed[2], 1) << "one frame";
    EXPECT_EQ(fixed[3], 0) << "frame list";
    // The name index leads to a String element in the scene, and it holds the mesh's own name
    // rather than the node's.
    EXPECT_STREQ(static_cast<String*>(graph->FindBySaveIndex(Kind::String, 0))->GetText(), "own");

    // A fresh mesh reads the record and takes everything back.
    auto loaded = Make<Mesh>(core.get());
    LoadRecord(core.get(), loaded.get(), record);
    auto* loadedCrunch = InterfaceOf<Crunch>(loaded.get());
    // Stage 3 looks up the frames and the name by index; the link to the node waits for stage 4.
    EXPECT_EQ(loadedCrunch->Decrunch(scene.get(), 3), 0);
    it = InterfaceOf<Animatable>(loaded.get())->GetFrames(IteratorType::Read);
    EXPECT_EQ(Elements(it), std::vector<Element*>({frame.get()}));
    InterfaceOf<Animatable>(loaded.get())->ReleaseFrames(&it);
    EXPECT_EQ(loaded->GetNode(), nullptr) << "the node comes in the second stage";
    EXPECT_STREQ(static_cast<MeshImp*>(loaded.get())->GetName(), "own");
    Iterator* nodes = scene->GetList(Kind::Node, IteratorType::Read);
    nodes->First();
    Node* node = KindCastAs<Node>(static_cast<Element*>(nodes->GetCurrent()));
    scene->ReleaseList(Kind::Node, &nodes);
    EXPECT_EQ(loadedCrunch->Decrunch(scene.get(), 4), 0);
    EXPECT_EQ(loaded->GetNode(), node);
    EXPECT_EQ(loadedCrunch->Decrunch(nullptr, 4), 0);
    // Stage 4 put this mesh on the scene's node, so it is taken off again before the scene is
    // cleaned up and the live count is checked.
    loaded->SetNode(nullptr);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SmallKinds, SphereFileAndWave) {
  SceneCore core;
  LiveElements live;
  {
    auto sphere = Make<PrimitiveSphere>(core.get());
    EXPECT_EQ(sphere->GetRadius(), 0.0f);
    EXPECT_EQ(sphere->GetInterface(InterfaceId::Crunch), nullptr);
    EXPECT_NE(sphere->GetInterface(InterfaceId::IO), nullptr);
    sphere->SetRadius(2.5f);
    sphere->SetSphereValue(7);
    // 2.5 is 0x40200000 as a float, and the record stores the low byte first: 00 00 20 40, then
    // the value 7 in four bytes.
    EXPECT_EQ(RecordOf(core.get(), sphere.get()), std::vector<unsigned char>({0x00, 0x00, 0x20, 0x40, 0x07, 0, 0, 0}));
    auto other = Make<PrimitiveSphere>(core.get());
    EXPECT_EQ(LoadRecord(core.get(), other.get(), Bytes().F32(-1).U32(0xABCD)), 0);
    EXPECT_EQ(other->GetRadius(), -1.0f);
    EXPECT_EQ(other->GetSphereValue(), 0xABCDu);
    // A record that stops after the radius answers 1 but still sets the radius; the second value
    // keeps what it had.
    EXPECT_EQ(LoadRecord(core.get(), other.get(), Bytes().F32(3)), 1);
    EXPECT_EQ(other->GetRadius(), 3.0f);
    EXPECT_EQ(other->GetSphereValue(), 0xABCDu);

    auto wave = Make<Wave>(core.get());
    EXPECT_EQ(RecordOf(core.get(), wave.get()), std::vector<unsigned char>({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    const std::vector<unsigned char> waveRecord = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(LoadRecord(core.get(), wave.get(), waveRecord), 0);
    EXPECT_EQ(RecordOf(core.get(), wave.get()), waveRecord);
    // Unlike the sphere above, a wave given three bytes must be left exactly as it was.
    EXPECT_EQ(LoadRecord(core.get(), wave.get(), {9, 9, 9}), 1);
    EXPECT_EQ(RecordOf(core.get(), wave.get()), waveRecord);

    auto file = Make<File>(core.get());
    EXPECT_EQ(file->GetFileName(), nullptr);
    EXPECT_TRUE(file->SetFileName("textures/wall.png"));
    EXPECT_STREQ(file->GetFileName(), "textures/wall.png");
    // Null is stored as an empty name, so GetFileName returns null only before the first call.
    EXPECT_TRUE(file->SetFileName(nullptr));
    EXPECT_STREQ(file->GetFileName(), "");
    EXPECT_TRUE(RecordOf(core.get(), file.get()).empty());
    // A file has no record of its own: it writes nothing, and loading succeeds whatever bytes are
    // supplied.
    EXPECT_EQ(LoadRecord(core.get(), file.get(), {1, 2}), 0);

    for (Element* e : {static_cast<Element*>(wave.get()), static_cast<Element*>(file.get())}) {
      auto* crunch = InterfaceOf<Crunch>(e);
      ASSERT_NE(crunch, nullptr);
      EXPECT_EQ(crunch->Compare(e), -1);
      EXPECT_EQ(crunch->CrunchPass(nullptr, 1), 0);
      EXPECT_EQ(crunch->Decrunch(nullptr, 3), 0);
      crunch->SetSaveIndex(4);
      EXPECT_EQ(crunch->GetSaveIndex(), 4);
      EXPECT_EQ(e->SetArgument(1), 1);
    }
  }
  EXPECT_EQ(live.Delta(), 0);
}
