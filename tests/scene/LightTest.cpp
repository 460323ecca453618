/*
 * Checks lights and the frames that hold their settings, from single setters up to the passes of a
 * save and a load. A frame keeps its values in a device block, and its saved record is that block
 * byte for byte, so the tests read and write through either side. A light links to a node, whose
 * name it can borrow, and to a list of frames. For a save, pass 1 merges equal frames and pass 2
 * follows before the records are written. A record that is read back holds bare indices until
 * Decrunch runs pass 3.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/Crunch.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/DeviceRecords.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Node.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/RecordBytes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Serves as both the default range and the upper limit: a larger value such as 1e30 is stored as
// this one.
constexpr float kMaxRange = 3.4028236e18f;

// Returns the frame's own storage and not a copy, so writing through the pointer changes the
// frame. It is valid only while the frame lives.
LightDeviceRecord* BlockOf(Element* frame) {
  return static_cast<LightDeviceRecord*>(frame->GetInterface(InterfaceId::LightDeviceRecord));
}

// The result is used unchecked by the helpers below, so pass only elements that have this
// interface.
Animatable* Anim(Element* e) { return InterfaceOf<Animatable>(e); }

// Null has two meanings here: the element has no name interface, or it has one but no name to
// give.
const char* NameOf(Element* e) {
  Name* name = InterfaceOf<Name>(e);
  return name ? name->GetName() : nullptr;
}

std::vector<Element*> Attached(Node* node) {
  Iterator* it = node->GetElements(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  node->ReleaseElements(&it);
  return out;
}

// Returns plain pointers, which keep no frame alive, and releases the iterator before the caller
// sees them.
std::vector<Element*> FramesOf(Element* owner) {
  Iterator* it = Anim(owner)->GetFrames(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  Anim(owner)->ReleaseFrames(&it);
  return out;
}

void AddFrame(Element* owner, Element* frame) {
  Iterator* it = Anim(owner)->GetFrames(IteratorType::Edit);
  it->Append(frame);
  Anim(owner)->ReleaseFrames(&it);
}

/// The default light block as bytes.
RecordBytes DefaultBlock() {
  // One 32-bit type and 25 floats make 26 values of 4 bytes, 104 bytes in all. The floats begin
  // with two white colours and a black one, each with alpha 1.
  return RecordBytes().U32(0).Floats({1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}).Floats(
      {kMaxRange, 0, 1, 0, 0, 0, 0});
}

}  // namespace

TEST(LightFrame, SettersStoreWhatTheBlockHolds) {
  SceneCore core;
  auto frame = Make<LightFrame>(core.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetKind(), Kind::LightFrame);
  LightDeviceRecord* block = BlockOf(frame.get());
  ASSERT_NE(block, nullptr);
  EXPECT_NE(InterfaceOf<Crunch>(frame.get()), nullptr);
  EXPECT_NE(InterfaceOf<IO>(frame.get()), nullptr);
  EXPECT_EQ(frame->GetInterface(21), nullptr);
  // A fresh frame must write exactly the default bytes, which pins down the layout as well as the
  // initial values.
  EXPECT_EQ(WrittenRecord(core.get(), frame.get()), DefaultBlock().data);

  struct {
    float given, stored;
  } ranges[] = {{-5, 0}, {1e30f, kMaxRange}, {100, 100}, {kMaxRange, kMaxRange}};
  // The range is clamped at both ends: -5 becomes 0, 1e30 becomes the limit, and 100 and the limit
  // itself pass unchanged. The comparison is exact because no arithmetic is involved.
  for (auto r : ranges) {
    frame->SetLightRange(r.given);
    EXPECT_EQ(frame->GetLightRange(), r.stored) << r.given;
  }
  frame->SetLightDiffuseColor(0.5f, 0.5f, 0.5f, 0.2f);
  Color4 diffuse = frame->GetLightDiffuseColor();
  EXPECT_EQ(diffuse.r, 0.5f);
  EXPECT_EQ(diffuse.a, 1.0f) << "the fourth value is not stored";
  frame->SetLightSpecularColor(0.1f, 0.2f, 0.3f, 0.0f);
  frame->SetLightAmbientColor(0.4f, 0.5f, 0.6f, 0.0f);
  // Both colours were set with a fourth value of 0, yet alpha stays at 1, just as for diffuse.
  EXPECT_EQ(block->specular.b, 0.3f);
  EXPECT_EQ(block->specular.a, 1.0f);
  EXPECT_EQ(block->ambient.g, 0.5f);
  EXPECT_EQ(block->ambient.a, 1.0f);
  frame->SetLightAttenuation(2, 3, 4);
  float a0 = 0, a1 = 0, a2 = 0;
  frame->GetLightAttenuation(&a0, &a1, &a2);
  // Each coefficient gets a decimal place of its own: 2 + 10 * 3 + 100 * 4 = 432. Any swap of the
  // three would change the sum.
  EXPECT_EQ(a0 + 10 * a1 + 100 * a2, 432.0f);
  // Unlike the range, these three are not clamped: a falloff of -1 and a phi of 7 are stored as
  // given.
  frame->SetLightFalloff(-1);
  frame->SetLightTheta(0.25f);
  frame->SetLightPhi(7);
  EXPECT_EQ(block->falloff, -1.0f);
  EXPECT_EQ(frame->GetLightTheta(), 0.25f);
  EXPECT_EQ(block->phi, 7.0f);

  // Type, position and direction are written through the block.
  block->type = 1;
  block->position = {1, 2, 3};
  block->direction = {0, 0, -1};
  std::vector<unsigned char> written = WrittenRecord(core.get(), frame.get());
  ASSERT_EQ(written.size(), 104u);
  // The block consists of 4-byte values without gaps, so a byte comparison with the record is
  // exact.
  EXPECT_EQ(std::memcmp(written.data(), block, 104), 0);
  auto loaded = Make<LightFrame>(core.get());
  EXPECT_EQ(ReadRecord(core.get(), loaded.get(), written), 0);
  EXPECT_EQ(std::memcmp(BlockOf(loaded.get()), block, 104), 0);
  // The record has no optional tail, so a shortened one is an error and not a frame with defaults.
  EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::LightFrame, written));
}

// Compare gives 0 for frames that a save may merge and -1 for the rest. Each case starts from two
// default frames and changes one or both.
TEST(LightFrame, CompareLooksAtRangeAttenuationAndEightBitColours) {
  SceneCore core;
  struct Case {
    const char* what;
    std::function<void(LightFrame*, LightFrame*)> change;
    int expected;
  } cases[] = {
      {"fresh", [](LightFrame*, LightFrame*) {}, 0},
      {"diffuse red 0.5 and 0.501", [](LightFrame* a, LightFrame* b) {
         // Scaled to 255, 0.5 gives 127.5 and 0.501 gives 127.755. Both fall on the same eight-bit
         // step, so the frames count as equal.
         a->SetLightDiffuseColor(0.5f, 1, 1, 1);
         b->SetLightDiffuseColor(0.501f, 1, 1, 1);
       }, 0},
      {"diffuse red 0.5 and 0.504", [](LightFrame* a, LightFrame* b) {
         // 0.504 gives 128.52, one step above the 127.5 of the other frame, so this small
         // difference counts.
         a->SetLightDiffuseColor(0.5f, 1, 1, 1);
         b->SetLightDiffuseColor(0.504f, 1, 1, 1);
       }, -1},
      {"specular", [](LightFrame*, LightFrame* b) { b->SetLightSpecularColor(1, 0.5f, 1, 1); }, -1},
      {"ambient", [](LightFrame*, LightFrame* b) { b->SetLightAmbientColor(0, 0, 0.5f, 1); }, -1},
      {"ambient alpha", [](LightFrame*, LightFrame* b) { BlockOf(b)->ambient.a = 0.5f; }, -1},
      {"range", [](LightFrame*, LightFrame* b) { b->SetLightRange(100); }, -1},
      {"attenuation 1", [](LightFrame*, LightFrame* b) { b->SetLightAttenuation(1, 0.001f, 0); }, -1},
      {"attenuation 2 within the epsilon", [](LightFrame*, LightFrame* b) { b->SetLightAttenuation(1, 0, 1e-7f); }, 0},
      {"theta, phi, falloff, type, position, direction", [](LightFrame*, LightFrame* b) {
         // Six changes at once and still equal: Compare does not look at these values. Frames that
         // differ only here are merged when saving, as the test of the saving passes shows with
         // theta.
         b->SetLightTheta(1);
         b->SetLightPhi(2);
         b->SetLightFalloff(3);
         BlockOf(b)->type = 1;
         BlockOf(b)->position = {4, 5, 6};
         BlockOf(b)->direction = {0, 0, -1};
       }, 0},
  };
  for (const Case& c : cases) {
    // New frames for each case, so that no change carries over into the next.
    auto a = Make<LightFrame>(core.get());
    auto b = Make<LightFrame>(core.get());
    c.change(a.get(), b.get());
    EXPECT_EQ(InterfaceOf<Crunch>(a.get())->Compare(b.get()), c.expected) << c.what;
  }
  auto frame = Make<LightFrame>(core.get());
  auto light = Make<Light>(core.get());
  // An element of another kind is simply different; Compare must check the kind before it reads
  // the other side as a frame.
  EXPECT_EQ(InterfaceOf<Crunch>(frame.get())->Compare(light.get()), -1);
}

TEST(Light, CarriedByANodeAndNamedThroughIt) {
  SceneCore core;
  LiveElements live;
  {
    auto light = Make<Light>(core.get());
    ASSERT_TRUE(light);
    EXPECT_EQ(light->GetKind(), Kind::Light);
    // Written as numbers, so a renumbered interface constant cannot slip through unnoticed.
    for (int id : {1, 2, 6, 13}) EXPECT_NE(light->GetInterface(id), nullptr) << id;
    EXPECT_EQ(light->GetInterface(20), nullptr);
    EXPECT_EQ(light->SetArgument(1), 1);
    EXPECT_FALSE(light->Reserved12(1, 2));
    EXPECT_FALSE(light->Reserved20());

    auto lamp = Make<Node>(core.get());
    auto other = Make<Node>(core.get());
    InterfaceOf<Name>(lamp.get())->SetName("lamp");
    light->SetNode(lamp.get());
    EXPECT_EQ(light->GetNode(), lamp.get());
    EXPECT_EQ(Attached(lamp.get()), std::vector<Element*>({light.get()}));
    EXPECT_STREQ(NameOf(light.get()), "lamp") << "an unnamed light answers with its node's name";
    // Moves the light without detaching it first, so SetNode must also clear it from the first
    // node's list.
    light->SetNode(other.get());
    EXPECT_TRUE(Attached(lamp.get()).empty());
    EXPECT_EQ(Attached(other.get()), std::vector<Element*>({light.get()}));
    // The new node has no name, and the light no longer answers "lamp": a borrowed name is looked
    // up on each call and not copied.
    EXPECT_EQ(NameOf(light.get()), nullptr);
    // Naming an unnamed light on a node names the node; a detached light
    // takes a name of its own, which it keeps on a node.
    InterfaceOf<Name>(light.get())->SetName("through");
    EXPECT_STREQ(NameOf(other.get()), "through");
    light->SetNode(nullptr);
    // "through" went to the node alone, so the detached light has no name again.
    EXPECT_EQ(NameOf(light.get()), nullptr);
    // The order matters: naming the light before it goes back on the node gives it a name of its
    // own. Done afterwards, it would rename the node.
    InterfaceOf<Name>(light.get())->SetName("own");
    light->SetNode(other.get());
    EXPECT_STREQ(NameOf(light.get()), "own");
    EXPECT_STREQ(NameOf(other.get()), "through");

    Animatable* anim = Anim(light.get());
    // The setters are called with values other than those expected below, to show that a light
    // ignores them and stays visible, enabled, unlocked and at frame 0.
    anim->SetVisible(0);
    anim->SetEnabled(0);
    anim->SetLocked(1);
    anim->SetCurrentFrame(3);
    EXPECT_TRUE(anim->GetVisible());
    EXPECT_TRUE(anim->GetEnabled());
    EXPECT_FALSE(anim->GetLocked());
    EXPECT_EQ(anim->GetCurrentFrame(), 0);
    auto frame = Make<LightFrame>(core.get());
    AddFrame(light.get(), frame.get());
    EXPECT_EQ(FramesOf(light.get()), std::vector<Element*>({frame.get()}));
    // The light stays alive through the node until it is detached.
    light->SetNode(nullptr);
    EXPECT_TRUE(Attached(other.get()).empty());
  }
  // Node and light refer to each other, so a link left in place would show up here as a count
  // above zero.
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Light, RecordIsItsFixedPartAndThreeEmptyGroups) {
  SceneCore core;
  auto light = Make<Light>(core.get());
  std::vector<unsigned char> fresh = WrittenRecord(core.get(), light.get());
  // The values are the node, the name, the number of frames and the frame container. An absent
  // link is -1, while an empty count is 0.
  EXPECT_EQ(fresh, RecordBytes().I32(-1).I32(-1).U32(0).I32(-1).Ends(3).data);

  // Puts one tagged value in each group, each of a different width, so the reader has to know how
  // far to skip in every one of the three.
  std::vector<unsigned char> stored = RecordBytes()
                                          .I32(4)
                                          .I32(7)
                                          .U32(2)
                                          .I32(9)
                                          .Pair16(0, 1)
                                          .End()
                                          .Pair32(1, 2)
                                          .End()
                                          .PairFloat(0, 3)
                                          .End()
                                          .data;
  auto loaded = Make<Light>(core.get());
  int consumed = 0;
  EXPECT_EQ(ReadRecord(core.get(), loaded.get(), stored, &consumed), 0);
  // The skipped values count as consumed, so a following record would start at the right byte.
  EXPECT_EQ(consumed, static_cast<int>(stored.size()));
  // The indices 4, 7 and 9 are written back as read, since nothing has resolved them yet.
  EXPECT_EQ(WrittenRecord(core.get(), loaded.get()), RecordBytes().I32(4).I32(7).U32(2).I32(9).Ends(3).data)
      << "tagged values are skipped and not written back";
  EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::Light, fresh));
}

TEST(Light, SavingPassesShareEqualFramesAndLoadingRestoresTheLinks) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    auto* first = static_cast<Light*>(scene->CreateElement(Kind::Light, "first"));
    auto* second = static_cast<Light*>(scene->CreateElement(Kind::Light, "second"));
    // The light got this node when the scene created it. The reference keeps the node at hand
    // while the light is detached.
    Ref<Node> carrier(second->GetNode());
    second->SetNode(nullptr);
    // Must happen between detaching and attaching again, because naming an unnamed light on a node
    // would name the node instead.
    InterfaceOf<Name>(second)->SetName("own name");
    second->SetNode(carrier.get());
    auto* bare = static_cast<Light*>(scene->CreateElement(Kind::Light, nullptr));
    // Together with the cleared frame list below, this makes a light without any link, whose
    // record must equal that of a fresh one.
    bare->SetNode(nullptr);
    Anim(bare)->GetFrames(IteratorType::Empty);
    // Both lights got an equal default frame; only its theta differs.
    static_cast<LightFrame*>(FramesOf(second)[0])->SetLightTheta(1);
    // Light records name their node by its save index. No pass runs over the nodes here, so the
    // indices are given by hand: root 0, first 1, second 2.
    std::vector<Element*> nodes = ListOf(scene.get(), Kind::Node);
    for (size_t i = 0; i < nodes.size(); ++i) InterfaceOf<Crunch>(nodes[i])->SetSaveIndex(static_cast<int>(i));

    // Pass 1 runs over all three lights before pass 2 starts on any, so the frames are already
    // merged when pass 2 looks at the frame lists.
    for (Light* light : {first, second, bare}) EXPECT_EQ(InterfaceOf<Crunch>(light)->CrunchPass(scene.get(), 1), 0);
    EXPECT_EQ(ListOf(scene.get(), Kind::LightFrame).size(), 1u) << "equal frames are stored once";
    // Both lists now hold the very same frame object. The theta set on the second light's frame
    // did not keep the two apart, since Compare ignores it.
    EXPECT_EQ(FramesOf(second), FramesOf(first));
    for (Light* light : {first, second, bare}) EXPECT_EQ(InterfaceOf<Crunch>(light)->CrunchPass(scene.get(), 2), 0);
    // Strings: "own name" is the only name a light keeps itself.
    EXPECT_EQ(WrittenRecord(core.get(), first), RecordBytes().I32(1).I32(-1).U32(1).I32(0).Ends(3).data);
    // Node 2, string 0 for "own name", one frame, and container 0 again.
    EXPECT_EQ(WrittenRecord(core.get(), second), RecordBytes().I32(2).I32(0).U32(1).I32(0).Ends(3).data)
        << "the second frame list equals the first and shares its container";
    EXPECT_EQ(WrittenRecord(core.get(), bare), RecordBytes().I32(-1).I32(-1).U32(0).I32(-1).Ends(3).data);

    auto loaded = Make<Light>(core.get());
    // Made outside the scene, this light starts without node or frames, so whatever it shows later
    // must come from the record.
    ASSERT_EQ(ReadRecord(core.get(), loaded.get(), WrittenRecord(core.get(), second)), 0);
    Crunch* crunch = InterfaceOf<Crunch>(loaded.get());
    // Pass 4 reports success but must leave the indices unresolved. It runs first because after
    // pass 3 the links would already be there.
    EXPECT_EQ(crunch->Decrunch(scene.get(), 4), 0);
    EXPECT_EQ(loaded->GetNode(), nullptr) << "only pass 3 resolves";
    // Looks the indices up in the same scene that was prepared for saving, so the node, the name
    // and the frames can be compared directly with the originals.
    EXPECT_EQ(crunch->Decrunch(scene.get(), 3), 0);
    EXPECT_EQ(loaded->GetNode(), second->GetNode());
    EXPECT_STREQ(NameOf(loaded.get()), "own name");
    EXPECT_EQ(FramesOf(loaded.get()), FramesOf(first));
    EXPECT_EQ(crunch->Compare(loaded.get()), -1) << "lights are never merged";
    // Resolving put this extra light on the second light's node. It is taken off again, and the
    // scene is cleaned up, before the live count is checked.
    loaded->SetNode(nullptr);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
