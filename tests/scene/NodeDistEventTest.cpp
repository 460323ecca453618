/*
 * Checks an element that links two nodes and keeps an enabled number, a radius, a threshold and a
 * state flag. The first test covers the accessors and the references held on the nodes. The second
 * follows the links through saving: CrunchPass registers the nodes with the scene, the record
 * stores them as indices, and Decrunch finds them again from the scene's list. The state flag is
 * left out of the record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Crunch.h"
#include "scene/Node.h"
#include "scene/NodeDistEvent.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/RecordBytes.h"

using namespace MRV2;
using namespace MRV2Test;

TEST(NodeDistEvent, KeepsTwoNodesAndItsSettings) {
  SceneCore core;
  LiveElements live;
  {
    auto event = Make<NodeDistEvent>(core.get());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetKind(), Kind::NodeDistEvent);
    EXPECT_NE(InterfaceOf<Crunch>(event.get()), nullptr);
    EXPECT_NE(InterfaceOf<IO>(event.get()), nullptr);
    for (int id : {1, 2}) EXPECT_EQ(event->GetInterface(id), nullptr) << id;
    EXPECT_EQ(event->GetNodeDistEventEnabled(), 0);
    EXPECT_EQ(event->GetNodeDistEventRadius(), 0.0f);
    EXPECT_EQ(event->GetNodeDistEventThreshold(), 1.0f);
    EXPECT_EQ(event->GetStateFlag(), 0);

    auto a = Make<Node>(core.get());
    auto b = Make<Node>(core.get());
    event->SetNode(0, a.get());
    event->SetNode(1, b.get());
    // Only indices 0 and 1 exist. Other indices are ignored when setting and give null when
    // getting, and no reference is taken for them.
    event->SetNode(2, a.get());
    event->SetNode(-1, b.get());
    EXPECT_EQ(event->GetNode(0), a.get());
    EXPECT_EQ(event->GetNode(1), b.get());
    EXPECT_EQ(event->GetNode(2), nullptr);
    // One reference is the test's own and the other is the event's.
    EXPECT_EQ(a->GetRefCount(), 2) << "only index 0 took a";
    event->SetNodeDistEventEnabled(-4);
    event->SetNodeDistEventRadius(-2.5f);
    event->SetNodeDistEventThreshold(0.25f);
    EXPECT_EQ(event->GetNodeDistEventEnabled(), -4) << "as given";
    EXPECT_EQ(event->GetNodeDistEventRadius(), -2.5f);
    EXPECT_EQ(event->GetNodeDistEventThreshold(), 0.25f);
    // The state flag is reduced to 0 or 1 and returned as stored, whereas the enabled number keeps
    // whatever it is given, even -4.
    EXPECT_EQ(event->SetStateFlag(9), 1);
    EXPECT_EQ(event->GetStateFlag(), 1);
    EXPECT_EQ(event->SetStateFlag(0), 0);
    EXPECT_EQ(InterfaceOf<Crunch>(event.get())->Compare(event.get()), -1) << "never merged";
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(NodeDistEvent, RecordAndPassesCarryTheNodes) {
  SceneCore core;
  LiveElements live;
  {
    auto event = Make<NodeDistEvent>(core.get());
    std::vector<unsigned char> fresh = WrittenRecord(core.get(), event.get());
    // The order is node 0, node 1, enabled, radius, threshold; -1 stands for a node that is not
    // set.
    EXPECT_EQ(fresh, RecordBytes().I32(-1).I32(-1).I32(0).F32(0).F32(1).data);
    EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::NodeDistEvent, fresh));

    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    auto loose = Make<Node>(core.get());
    InterfaceOf<Crunch>(root)->SetSaveIndex(0);
    // The nodes are set crosswise, the scene's first node at index 1, so a record that swapped the
    // two links would not match.
    event->SetNode(1, root);
    event->SetNode(0, loose.get());
    event->SetNodeDistEventEnabled(1);
    event->SetNodeDistEventRadius(10);
    event->SetNodeDistEventThreshold(2);
    event->SetStateFlag(1);
    Crunch* crunch = InterfaceOf<Crunch>(event.get());
    for (int pass : {1, 2, 5}) EXPECT_EQ(crunch->CrunchPass(scene.get(), pass), 0);
    EXPECT_EQ(ListOf(scene.get(), Kind::Node), std::vector<Element*>({root, loose.get()}))
        << "a node not yet in the list is registered";
    std::vector<unsigned char> record = WrittenRecord(core.get(), event.get());
    // The loose node was registered behind the root, so node 0 is saved as 1 and node 1 as 0.
    EXPECT_EQ(record, RecordBytes().I32(1).I32(0).I32(1).F32(10).F32(2).data);

    auto loaded = Make<NodeDistEvent>(core.get());
    ASSERT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
    EXPECT_EQ(loaded->GetStateFlag(), 0) << "the state is not saved";
    // Stage 1 must leave the links alone; they are resolved in stage 3, and until then GetNode
    // gives null.
    InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 1);
    EXPECT_EQ(loaded->GetNode(0), nullptr);
    EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3), 0);
    EXPECT_EQ(loaded->GetNode(0), loose.get());
    EXPECT_EQ(loaded->GetNode(1), root);
    EXPECT_EQ(loaded->GetNodeDistEventRadius(), 10.0f);

    // An index that names no node leaves that node unset.
    auto missing = Make<NodeDistEvent>(core.get());
    // The scene's list has two nodes, so 7 matches none of them, and -1 means that no node was
    // saved.
    ReadRecord(core.get(), missing.get(), RecordBytes().I32(7).I32(-1).I32(0).F32(0).F32(1).data);
    InterfaceOf<Crunch>(missing.get())->Decrunch(scene.get(), 3);
    EXPECT_EQ(missing->GetNode(0), nullptr);
    EXPECT_EQ(missing->GetNode(1), nullptr);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
