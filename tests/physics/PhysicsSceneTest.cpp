// The walking body in the scene: read and written with the Mesh record,
// copied with a cloned scene tree, stepped by the scene and let go of when
// the mover is removed or the scene cleaned up.
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "tests/physics/WalkTestSupport.h"

namespace MRV2Test {
namespace {

using MRV2::PhysicsImp;

// Gives the bytes an element writes through its IO interface. Writing leaves the stream at its
// end, so it is set back to 0 before the bytes are read out.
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

// Feeds the bytes to the element's Read and passes on its status, 0 for success. With no bytes the
// stream is left empty, which tests a load that finds nothing.
int LoadRecord(MRV2::Core* core, MRV2::Element* element, const std::vector<unsigned char>& bytes) {
  auto memory = Make<MRV2::MemoryStream>(core);
  if (!bytes.empty()) memory->SetData(bytes.data(), static_cast<int>(bytes.size()));
  return MRV2::InterfaceOf<MRV2::IO>(element)->Read(MRV2::InterfaceOf<MRV2::Stream>(memory.get()), nullptr);
}

TEST(PhysicsInScene, TheMeshRecordCarriesTheBodyAndACutOneFailsTheLoad) {
  PhysicsCore core;
  LiveElements live;
  {
    auto mesh = Make<MRV2::Mesh>(core.get());
    auto physics = Make<MRV2::Physics>(core.get());
    // Values other than the defaults, so that a body which was merely created, and not read, would
    // show.
    physics->SetJumpDelay(77);
    physics->SetBorderSize(0.25f);
    physics->SetMoveFree(true);
    mesh->SetAttachment(1, physics.get());
    const std::vector<unsigned char> record = RecordOf(core.get(), mesh.get());
    const std::vector<unsigned char> body = RecordOf(core.get(), physics.get());
    ASSERT_EQ(body.size(), 100u);
    // The body takes the last 100 bytes and the flag stands two bytes before it, so a mesh record
    // with a body has at least 102.
    ASSERT_GE(record.size(), 102u);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), record.end() - 100)) << "the body's record closes the mesh's";
    EXPECT_EQ(record[record.size() - 102], 1) << "has-physics flag";

    auto loaded = Make<MRV2::Mesh>(core.get());
    ASSERT_EQ(LoadRecord(core.get(), loaded.get(), record), 0);
    auto* read = MRV2::KindCastAs<MRV2::Physics>(loaded->GetAttachment(1));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetJumpDelay(), 77u);
    EXPECT_TRUE(read->GetMoveFree());
    EXPECT_EQ(RecordOf(core.get(), loaded.get()), record) << "saved back unchanged";

    // Each cut is shorter than the body's 100 bytes, so the mesh's own part is whole and only the
    // body is damaged. The load must answer 1 and leave no half-read body attached.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{50}, size_t{99}}) {
      auto partial = Make<MRV2::Mesh>(core.get());
      std::vector<unsigned char> shorter(record.begin(), record.end() - static_cast<long>(cut));
      EXPECT_EQ(LoadRecord(core.get(), partial.get(), shorter), 1) << cut;
      EXPECT_EQ(partial->GetAttachment(1), nullptr) << cut;
    }
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PhysicsInScene, ASavedSceneLoadsItsWalkingBodyAsCurrent) {
  LiveElements live;
  {
    WalkWorld world;
    const std::filesystem::path folder = std::filesystem::path(PrivateRoot()) / "walking";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "walk.mrv").string();
    world.AddMesh(world.AddNode(0, 0, 0), WalkWorld::Floor(10, 0));
    PhysicsImp* body = world.AddBody(1, 2, 3, 1);
    // The mover's mesh needs a frame to be saved: it carries a small floor.
    MRV2::Mesh* carrier = world.AddMesh(world.bodyNode, WalkWorld::Floor(1, -2), false);
    // The body is attached to the carrier before its first mesh lets go of it, so at no moment is
    // it without a mesh. Afterwards only the carrier has it, and it is saved once.
    carrier->SetAttachment(1, body);
    world.bodyMesh->SetAttachment(1, nullptr);
    body->SetJumpDelay(321);
    body->SetMass(2.5f);
    // Taken before saving, because Save empties the scene and the body can't be relied on
    // afterwards.
    const std::vector<unsigned char> saved = RecordOf(world.Core(), body);
    world.scene->SetSaveFileName(file.c_str());
    ASSERT_EQ(world.scene->Save(), 0);  // which also empties the scene

    auto loaded = Make<MRV2::SceneGraph>(world.Core());
    loaded->SetFileName(file.c_str());
    ASSERT_EQ(loaded->Load(), 0);
    auto* current = dynamic_cast<PhysicsImp*>(loaded->GetCurrentPhysics());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetJumpDelay(), 321u);
    EXPECT_EQ(current->GetMass(), 2.5f);
    // The node is set up by the load as well; the record compared below holds only the parameters.
    ASSERT_NE(current->GetNode(), nullptr);
    EXPECT_EQ(RecordOf(world.Core(), current), saved);
    // Cleaning up before the scope ends lets go of the loaded elements, which the live count after
    // the scope depends on.
    loaded->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PhysicsInScene, ACopiedTreeGetsItsOwnBodies) {
  LiveElements live;
  {
    WalkWorld target;
    // The source scene: a node with a mesh on a sphere of radius 7 and a
    // body with changed parameters.
    auto source = Make<MRV2::SceneGraph>(target.Core());
    auto root = Make<MRV2::Node>(target.Core());
    source->SetSceneRoot(root.get());
    {
      // A list is borrowed for editing and handed back with ReleaseList, which takes the address
      // of the iterator pointer. The mesh list below is handled the same way.
      MRV2::Iterator* list = source->GetList(MRV2::Kind::Node, MRV2::IteratorType::Edit);
      list->Append(static_cast<MRV2::Element*>(root.get()));
      source->ReleaseList(MRV2::Kind::Node, &list);
    }
    auto mesh = Make<MRV2::Mesh>(target.Core());
    {
      MRV2::Iterator* list = source->GetList(MRV2::Kind::Mesh, MRV2::IteratorType::Edit);
      list->Append(static_cast<MRV2::Element*>(mesh.get()));
      source->ReleaseList(MRV2::Kind::Mesh, &list);
    }
    auto sphere = Make<MRV2::PrimitiveSphere>(target.Core());
    sphere->SetRadius(7);
    mesh->SetBoundingSphere(sphere.get());
    mesh->SetNode(root.get());
    auto physics = Make<MRV2::Physics>(target.Core());
    physics->SetGravityForce(-10);
    physics->SetCacheFactor(5);
    physics->SetMoveFree(true);
    physics->SetJumpDelay(9);
    physics->SetRotYDeltaMouse(0.5f);
    mesh->SetAttachment(1, physics.get());
    // The node comes last: SetNode takes the radius from the bounding spheres of the node's
    // meshes, so mesh and sphere have to be in place by then.
    physics->SetNode(root.get());

    MRV2::Node* copy = nullptr;
    ASSERT_EQ(target.scene->MergeScene(source.get(), 1, &copy), 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, root.get());
    MRV2::Mesh* cloned = nullptr;
    MRV2::Iterator* elements = copy->GetElements(MRV2::IteratorType::Read);
    // The copy is reachable only through its new root node, so the cloned mesh is looked up among
    // that node's elements.
    for (elements->First(); !elements->IsEnd(); elements->Next())
      if (auto* m = MRV2::KindCastAs<MRV2::Mesh>(static_cast<MRV2::Element*>(elements->GetCurrent()))) cloned = m;
    copy->ReleaseElements(&elements);
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->GetBoundingSphere(), sphere.get()) << "the sphere is shared";
    auto* body = dynamic_cast<PhysicsImp*>(cloned->GetAttachment(1));
    ASSERT_NE(body, nullptr);
    EXPECT_NE(static_cast<MRV2::Physics*>(body), physics.get());
    EXPECT_EQ(body->GetNode(), copy);
    EXPECT_EQ(RecordOf(target.Core(), body), RecordOf(target.Core(), physics.get())) << "all 25 parameters";
    EXPECT_FLOAT_EQ(body->Sizes().radius, 7);
    // The ground distance is 7 + 4 x 0.1 = 7.4 with the default border size, and the cache factor
    // 5 multiplies it to 37. The copy must derive its sizes from the changed factor, not from the
    // default 2.
    EXPECT_FLOAT_EQ(body->Sizes().cacheRadius, 7.4f * 5);
    EXPECT_EQ(target.scene->GetCurrentPhysics(), body) << "the first body with a node becomes current";
    // A body holds a reference to its node. Dropping it before the clean-up keeps the source body
    // from holding on to the source root.
    physics->SetNode(nullptr);
    source->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

/// A scene to merge: a root node with a mesh, which has a walking body when
/// withBody is true.
MRV2::Ref<MRV2::SceneGraph> MergeSource(MRV2::Core* core, bool withBody) {
  auto source = Make<MRV2::SceneGraph>(core);
  auto root = Make<MRV2::Node>(core);
  source->SetSceneRoot(root.get());
  auto mesh = Make<MRV2::Mesh>(core);
  const std::pair<int, MRV2::Element*> listed[] = {{MRV2::Kind::Node, root.get()}, {MRV2::Kind::Mesh, mesh.get()}};
  for (auto [kind, element] : listed) {
    MRV2::Iterator* list = source->GetList(kind, MRV2::IteratorType::Edit);
    list->Append(element);
    source->ReleaseList(kind, &list);
  }
  mesh->SetNode(root.get());
  if (withBody) {
    // The source body is given no node here. The tests rely on the merge to set one on the copy,
    // since only a body with a node can become current.
    auto physics = Make<MRV2::Physics>(core);
    mesh->SetAttachment(1, physics.get());
  }
  return source;
}

/// The body of the copy's mesh merged at root.
MRV2::Element* BodyAt(MRV2::Node* root) {
  // Stays null when the node has no mesh or the mesh has no body, so a bodiless merge gives null.
  // With several meshes the last one decides.
  MRV2::Element* body = nullptr;
  MRV2::Iterator* elements = root->GetElements(MRV2::IteratorType::Read);
  for (elements->First(); !elements->IsEnd(); elements->Next())
    if (auto* mesh = MRV2::KindCastAs<MRV2::Mesh>(static_cast<MRV2::Element*>(elements->GetCurrent())))
      body = mesh->GetAttachment(1);
  root->ReleaseElements(&elements);
  return body;
}

// A merge searches only the meshes it adds for a body to make current, yet
// the body chosen is the one a search of every mesh finds: the first in the
// Mesh list with a node, also after the current body went or was let go.
TEST(PhysicsInScene, AMergeMakesCurrentTheFirstBodyOfTheWholeList) {
  // Merges are counted from 0 across the whole case, and the final one has the number of earlier
  // merges as its index. With bodies {true, false, true} and the current one removed, merge 0 is
  // gone, 1 has no body, and so 2 must become current although the final merge adds nothing.
  enum class Then { kNothing, kRemoveCurrent, kLetGoOfCurrent, kRemoveBodiless };
  struct Case {
    const char* what;
    std::vector<bool> bodies;  // the sources merged first: with a body or not
    Then then;
    bool lastWithBody;  // the source merged last
    int expected;       // the merge whose body is current at the end, -1 none
  } const cases[] = {
      {"bodiless merges, then one with a body", {false, false, false}, Then::kNothing, true, 3},
      {"the first body stays current", {false, true, true}, Then::kNothing, true, 1},
      {"only bodiless merges", {false, false}, Then::kNothing, false, -1},
      {"the current one removed: the next body", {true, false, true}, Then::kRemoveCurrent, false, 2},
      {"the current one let go: the first body again", {false, true, true}, Then::kLetGoOfCurrent, false, 1},
      {"a bodiless copy removed, then a body", {false, false}, Then::kRemoveBodiless, true, 2},
  };
  for (const Case& c : cases) {
    LiveElements live;
    {
      WalkWorld target;
      std::vector<MRV2::Node*> roots;
      std::vector<bool> bodies = c.bodies;
      auto merge = [&](bool withBody) {
        auto source = MergeSource(target.Core(), withBody);
        MRV2::Node* copy = nullptr;
        // A failed ASSERT leaves only this lambda, not the test. The root is then missing from the
        // list, so later indices no longer match their merges.
        ASSERT_EQ(target.scene->MergeScene(source.get(), 1, &copy), 0);
        ASSERT_NE(copy, nullptr);
        copy->SetParent(target.root.get());
        roots.push_back(copy);
        source->CleanUp();
      };
      for (bool withBody : bodies) merge(withBody);
      switch (c.then) {
        case Then::kNothing: break;
        case Then::kRemoveCurrent:
          // In this case merge 0 has the first body, so the current body's node is roots.front().
          // Its entry is cleared because the removed node must not be used again.
          target.scene->RemoveNodeTree(target.scene->GetCurrentPhysics()->GetNode());
          roots.front() = nullptr;
          break;
        case Then::kLetGoOfCurrent: target.scene->SetCurrentPhysics(nullptr); break;
        case Then::kRemoveBodiless:
          target.scene->RemoveNodeTree(roots.front());
          roots.front() = nullptr;
          break;
      }
      // This last merge triggers the search for a current body, even when it adds no body itself.
      merge(c.lastWithBody);
      MRV2::Element* current = target.scene->GetCurrentPhysics();
      if (c.expected < 0) {
        EXPECT_EQ(current, nullptr) << c.what;
      } else {
        ASSERT_NE(roots[static_cast<size_t>(c.expected)], nullptr) << c.what;
        EXPECT_EQ(current, BodyAt(roots[static_cast<size_t>(c.expected)])) << c.what;
        EXPECT_NE(current, nullptr) << c.what;
      }
    }
    EXPECT_EQ(live.Delta(), 0) << c.what;
  }
}

TEST(PhysicsInScene, TheSceneStepsTheCurrentBody) {
  WalkWorld world;
  world.AddBody(0, 0, 50, 1);
  world.scene->SetTimeStep(45);
  world.scene->Update();
  EXPECT_LT(world.BodyPosition().z, 50);
  // 45 ms is cut into sub-steps of 20, 20 and 5, which shows that the scene passes on its time
  // step whole.
  EXPECT_EQ(static_cast<PhysicsImp*>(world.scene->GetCurrentPhysics())->LastSubSteps(), 3);
}

TEST(PhysicsInScene, RemovingTheMoverOrCleaningUpLeavesNothingAlive) {
  for (bool remove : {true, false}) {
    LiveElements live;
    {
      WalkWorld world;
      world.AddMesh(world.AddNode(0, 0, 0), WalkWorld::Floor(10, 0));
      PhysicsImp* body = world.AddBody(0, 0, 2, 1);
      // Stepping over the floor first lets the body build up what it keeps between steps, so the
      // live count covers that too.
      for (int i = 0; i < 5; ++i) body->Step(20);
      ASSERT_NE(world.scene->GetCurrentPhysics(), nullptr);
      if (remove) {
        world.scene->RemoveNodeTree(world.bodyNode);
        EXPECT_EQ(world.scene->GetCurrentPhysics(), nullptr) << "a removed mover is not stepped";
        world.scene->SetTimeStep(20);
        // An update with no current body must simply pass; a pointer kept to the removed body
        // would be used here.
        world.scene->Update();
      }
    }
    EXPECT_EQ(live.Delta(), 0) << (remove ? "removed" : "cleaned up");
  }
}

}  // namespace
}  // namespace MRV2Test
