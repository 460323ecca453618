/*
 * Exercises camera frames and cameras through the interfaces they offer, and checks the bytes they
 * save against records built by hand. The helpers reach an element's frames, name and parameters;
 * frame lists are borrowed as iterators and handed back before the result is used. The record
 * tests set values, write a record, read it into a fresh element and write or compare again. The
 * last test runs the whole saving path, whose order matters: nodes get save indices, pass 1 runs
 * on both cameras, then pass 2, and after that a record is written, read back and linked up by
 * Decrunch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Crunch.h"
#include "core/Name.h"
#include "interfaces/InputEvents.h"
#include "scene/Animatable.h"
#include "scene/CameraFrame.h"
#include "scene/CameraImp.h"
#include "scene/Matrix.h"
#include "scene/Node.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/RecordBytes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Callers dereference the result without a check, so the element passed in must offer Animatable.
Animatable* Anim(Element* e) { return InterfaceOf<Animatable>(e); }

// An element without the Name interface gives null, which EXPECT_STREQ reports as a mismatch
// instead of crashing.
const char* NameOf(Element* e) {
  Name* name = InterfaceOf<Name>(e);
  return name ? name->GetName() : nullptr;
}

// Copies the pointers out before the iterator goes back. The vector holds plain pointers, so they
// are good only while something else keeps the frames alive.
std::vector<Element*> FramesOf(Element* owner) {
  Iterator* it = Anim(owner)->GetFrames(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  Anim(owner)->ReleaseFrames(&it);
  return out;
}

// Takes the list for editing, appends one entry and hands the iterator back, so no edit walk stays
// open between two calls.
void AddFrame(Element* owner, Element* frame) {
  Iterator* it = Anim(owner)->GetFrames(IteratorType::Edit);
  it->Append(frame);
  Anim(owner)->ReleaseFrames(&it);
}

/// A node with count identity Matrix frames.
Ref<Node> NodeWithFrames(Core* core, int count) {
  auto node = Make<Node>(core);
  for (int i = 0; i < count; ++i) {
    // This reference ends with each turn of the loop, so the node's frame list has to keep the
    // matrix alive from then on.
    Ref<Element> matrix(core->Create(Kind::Matrix, 0));
    AddFrame(node.get(), matrix.get());
  }
  return node;
}

// Drops the answer of the call and starts from -99, a value none of the tests expects, so a
// refused read shows up as a failed comparison.
float Parameter(Camera* camera, int which) {
  float value = -99;
  camera->GetCameraParameter(which, &value);
  return value;
}

// The part that opens each camera record: five fields of four bytes, 20 bytes in all, with -1 for
// a link that is not set. The count is the number of frames and the last field the save index of
// the list holding them. A fresh camera gives -1, -1, -1, 0, -1.
RecordBytes FixedPart(int node, int target, int name, uint32_t count, int list) {
  return RecordBytes().I32(node).I32(target).I32(name).U32(count).I32(list);
}

}  // namespace

TEST(CameraFrame, OpticsRecordAndComparison) {
  SceneCore core;
  auto frame = Make<CameraFrame>(core.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetKind(), Kind::CameraFrame);
  float nearDistance = 0, farDistance = 0;
  frame->GetClipPlanes(&nearDistance, &farDistance);
  EXPECT_EQ(frame->GetCameraFOV(), 0.95f);
  EXPECT_EQ(nearDistance, 1.0f);
  EXPECT_EQ(farDistance, -1.0f);
  // The record is nothing but the three floats, in the order field of view, near, far.
  EXPECT_EQ(WrittenRecord(core.get(), frame.get()), RecordBytes().Floats({0.95f, 1.0f, -1.0f}).data);

  frame->SetCameraFOV(1.2f);
  frame->SetClipPlanes(0.5f, 500.0f);
  std::vector<unsigned char> record = WrittenRecord(core.get(), frame.get());
  EXPECT_EQ(record, RecordBytes().Floats({1.2f, 0.5f, 500.0f}).data);
  auto loaded = Make<CameraFrame>(core.get());
  EXPECT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
  EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Compare(frame.get()), 0);
  EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::CameraFrame, record));

  // Compare answers 0 for equal and 1 for different. The near distance 1.0000001 is about 1.2e-7
  // away from 1 and still equal, while 1.001 is not, so the tolerance lies between those two. The
  // field of view has none: 0.95000005 is the very next float and already differs.
  struct {
    float fov, nearDistance, farDistance;
    int expected;
  } cases[] = {
      {0.95f, 1.0f, -1.0f, 0},
      {0.95000005f, 1.0f, -1.0f, 1},  // the field of view must match exactly
      {0.95f, 1.0000001f, -1.0f, 0},  // near within the epsilon
      {0.95f, 1.001f, -1.0f, 1},
      {0.95f, 1.0f, -1.0000001f, 0},
      {0.95f, 1.0f, 100.0f, 1},
  };
  // Keeps its default values throughout, so each row is measured against 0.95, 1 and -1.
  auto base = Make<CameraFrame>(core.get());
  for (auto c : cases) {
    auto other = Make<CameraFrame>(core.get());
    other->SetCameraFOV(c.fov);
    other->SetClipPlanes(c.nearDistance, c.farDistance);
    EXPECT_EQ(InterfaceOf<Crunch>(base.get())->Compare(other.get()), c.expected)
        << c.fov << " " << c.nearDistance << " " << c.farDistance;
  }
  // Null is a permitted argument and counts as different.
  EXPECT_EQ(InterfaceOf<Crunch>(base.get())->Compare(nullptr), 1);
}

TEST(Camera, ParametersValuesFlagsAndModes) {
  SceneCore core;
  auto camera = Make<Camera>(core.get());
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->GetKind(), Kind::Camera);
  for (int id : {1, 2, 6, 13, 24}) EXPECT_NE(camera->GetInterface(id), nullptr) << id;
  EXPECT_EQ(camera->GetInterface(20), nullptr);

  // Parameters are numbered from 1, so entry 0 is a filler that lets the parameter number serve as
  // the index.
  const float defaults[10] = {0, 0.5f, 0.00001f, 3.4028235e38f, 0.007f, 0.007f,
                              3141.5928f, 3141.5928f, -3141.5928f, -3141.5928f};
  for (int which = 1; which <= 9; ++which) EXPECT_EQ(Parameter(camera.get(), which), defaults[which]) << which;
  // The numbers just outside 1 to 9, and a negative one. A refused read must leave the caller's
  // variable alone, hence the 42 that has to survive.
  for (int which : {0, 10, -1}) {
    float untouched = 42;
    EXPECT_FALSE(camera->GetCameraParameter(which, &untouched)) << which;
    EXPECT_EQ(untouched, 42.0f);
    EXPECT_FALSE(camera->SetCameraParameter(which, 1)) << which;
  }
  for (int which = 1; which <= 9; ++which) {
    EXPECT_TRUE(camera->SetCameraParameter(which, -static_cast<float>(which)));
    EXPECT_EQ(Parameter(camera.get(), which), -static_cast<float>(which)) << "no range check";
  }

  // Value 1 is the ignore-input flag; both calls answer false even when
  // they did their work.
  int value = 7;
  // The 7 put in beforehand differs from the expected 0, so the comparison below proves that the
  // call wrote something although it answered false.
  EXPECT_FALSE(camera->GetCameraValue(1, &value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(camera->SetCameraValue(1, 5));
  EXPECT_FALSE(camera->GetCameraValue(1, &value));
  EXPECT_EQ(value, 5);
  value = 7;
  EXPECT_FALSE(camera->SetCameraValue(2, 9));
  EXPECT_FALSE(camera->GetCameraValue(2, &value));
  EXPECT_EQ(value, 7) << "other numbers leave out untouched";
  EXPECT_FALSE(camera->Reserved18(1, 2));

  // The setter answers with the flag as stored, so 5 comes back as 1. Flag B is read next to show
  // that the two flags do not share storage.
  EXPECT_EQ(camera->SetCameraFlagA(5), 1);
  EXPECT_TRUE(camera->GetCameraFlagA());
  EXPECT_FALSE(camera->GetCameraFlagB());
  EXPECT_EQ(camera->SetCameraFlagB(0), 0);
  EXPECT_EQ(camera->GetCameraMovableValue(), 1);
  // 0x10002 is 65538; keeping the low 16 bits leaves 2.
  camera->SetCameraMovableValue(0x10002);
  EXPECT_EQ(camera->GetCameraMovableValue(), 2) << "16 bits";

  // Movable value 2 follows the node's animation when the node has two or
  // more frames; otherwise the visitor navigates.
  auto* imp = dynamic_cast<CameraImp*>(camera.get());
  ASSERT_NE(imp, nullptr);
  // Value 2 with one frame, or with no node at all, falls back to mode 1, and with two frames it
  // gives mode 0. Values 0, 1 and 7 pass through unchanged whatever the frame count, as the row
  // with value 1 and five frames shows.
  struct {
    int movable, frames;
    bool node;
    int mode;
  } modes[] = {{2, 1, true, 1}, {2, 2, true, 0}, {2, 0, false, 1}, {0, 1, true, 0}, {1, 5, true, 1}, {7, 1, true, 7}};
  for (auto m : modes) {
    auto node = NodeWithFrames(core.get(), m.frames);
    camera->SetNode(m.node ? node.get() : nullptr);
    camera->SetCameraMovableValue(m.movable);
    EXPECT_EQ(imp->EffectiveMode(), m.mode) << m.movable << " with " << m.frames << " frames";
    // The camera outlives the node reference of this turn, so it lets go of the node before that
    // reference ends.
    camera->SetNode(nullptr);
  }
}

TEST(Camera, NodeTargetNameFlagsAndInput) {
  SceneCore core;
  // Created before the inner block so that Delta, read after the block has closed, sees whether
  // elements made inside it are still alive.
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    // Makes this scene the one the camera finds through the core when input asks for a redraw.
    core->SetInstance(Kind::SceneGraph, scene.get());
    auto camera = Make<Camera>(core.get());
    auto eye = Make<Node>(core.get());
    auto target = Make<Node>(core.get());
    InterfaceOf<Name>(eye.get())->SetName("eye");
    camera->SetNode(eye.get());
    camera->SetCameraTarget(target.get());
    EXPECT_EQ(camera->GetCameraTarget(), target.get());
    // The camera was given no name of its own, so it answers with the name of its node.
    EXPECT_STREQ(NameOf(camera.get()), "eye");
    Iterator* it = eye->GetElements(IteratorType::Read);
    EXPECT_EQ(Elements(it), std::vector<Element*>({camera.get()}));
    eye->ReleaseElements(&it);
    it = target->GetElements(IteratorType::Read);
    EXPECT_EQ(it->GetCount(), 0) << "the target does not carry the camera";
    target->ReleaseElements(&it);

    Animatable* anim = Anim(camera.get());
    EXPECT_TRUE(anim->GetVisible());
    EXPECT_TRUE(anim->GetEnabled());
    EXPECT_FALSE(anim->GetLocked());
    anim->SetVisible(0);
    anim->SetEnabled(0);
    // Any non-zero value locks; 3 reads back as true.
    anim->SetLocked(3);
    // A camera accepts these two calls but keeps nothing: the override still reads false and the
    // current frame 0.
    anim->SetFrameOverride(1);
    anim->SetCurrentFrame(2);
    EXPECT_FALSE(anim->GetVisible());
    EXPECT_FALSE(anim->GetEnabled());
    EXPECT_TRUE(anim->GetLocked());
    EXPECT_FALSE(anim->GetFrameOverride());
    EXPECT_EQ(anim->GetCurrentFrame(), 0);

    // Input is never consumed; everything but a move asks for a redraw.
    InputEvents* input = InterfaceOf<InputEvents>(camera.get());
    // Lambdas without captures convert to plain function pointers, so one loop can send six
    // different calls. The last column is the redraw count expected afterwards.
    struct {
      const char* what;
      int (*send)(InputEvents*);
      int redraw;
    } events[] = {
        {"move", [](InputEvents* i) { return i->OnMouseMove(1, 2); }, 0},
        {"double click", [](InputEvents* i) { return i->OnDoubleClick(1, 1, 2); }, 2},
        {"button", [](InputEvents* i) { return i->OnButton(1, true, 1, 2); }, 2},
        {"wheel", [](InputEvents* i) { return i->OnWheel(-1, 1, 2); }, 2},
        {"key", [](InputEvents* i) { return i->OnKey(76, true); }, 2},
        {"focus", [](InputEvents* i) { return i->OnFocus(false); }, 2},
    };
    for (auto e : events) {
      // Asks for a count of 0 before each event, so that a 2 left by the row before cannot pass
      // for this row's own request.
      scene->RequestRedraw(0, 1);
      EXPECT_EQ(e.send(input), 0) << e.what;
      EXPECT_EQ(scene->GetRedrawCount(), e.redraw) << e.what;
    }
    core->SetInstance(Kind::SceneGraph, nullptr);
    EXPECT_EQ(input->OnButton(1, true, 0, 0), 0) << "no scene: nothing to ask";
    EXPECT_EQ(camera->Navigate(16), 0);
    // The node lists the camera and the camera points at the node, so the link is undone before
    // the references go and the live elements are counted.
    camera->SetNode(nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Camera, RecordWritesWhatDiffersFromTheDefaults) {
  SceneCore core;
  auto camera = Make<Camera>(core.get());
  std::vector<unsigned char> fresh = WrittenRecord(core.get(), camera.get());
  // A camera that still has its defaults writes the fixed part and three empty groups: 16-bit
  // values, 32-bit values and floats, each closed by its own end mark.
  EXPECT_EQ(fresh, FixedPart(-1, -1, -1, 0, -1).Ends(3).data);
  EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::Camera, fresh));

  Animatable* anim = Anim(camera.get());
  anim->SetVisible(0);
  anim->SetEnabled(0);
  camera->SetCameraFlagB(1);
  camera->SetCameraFlagA(1);
  anim->SetLocked(1);
  camera->SetCameraMovableValue(2);
  const float values[9] = {0.25f, 0.01f, 0.02f, 0.5f, 1000.0f, 1.0f, 2.0f, -1.0f, -2.0f};
  // Tags do not follow parameter numbers. For example values[3], 0.5, is set as parameter 2 and
  // must appear in the record under tag 3.
  const int parameterOfTag[9] = {1, 4, 5, 2, 3, 6, 7, 8, 9};
  for (int tag = 0; tag < 9; ++tag) camera->SetCameraParameter(parameterOfTag[tag], values[tag]);
  RecordBytes expected = FixedPart(-1, -1, -1, 0, -1);
  // Tags 0 and 1 carry the two zeros set above, tags 2 to 4 the three ones and tag 5 the movable
  // value 2. The second End closes the empty 32-bit group.
  expected.Pair16(0, 0).Pair16(1, 0).Pair16(2, 1).Pair16(3, 1).Pair16(4, 1).Pair16(5, 2).End().End();
  for (int tag = 0; tag < 9; ++tag) expected.PairFloat(static_cast<uint16_t>(tag), values[tag]);
  expected.End();
  std::vector<unsigned char> record = WrittenRecord(core.get(), camera.get());
  EXPECT_EQ(record, expected.data);

  auto loaded = Make<Camera>(core.get());
  // Writing the loaded camera again must give the same bytes, which checks reader and writer
  // against each other.
  EXPECT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
  EXPECT_EQ(WrittenRecord(core.get(), loaded.get()), record);
  EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::Camera, record));

  // Tags in any order, unknown ones and the u32 group skipped; a float
  // within the epsilon of its default is not written back, nor a last
  // applied mode of 9999.
  std::vector<unsigned char> shuffled = FixedPart(3, 4, 5, 1, 6)
                                            .Pair16(6, 1)
                                            .Pair16(40, 9)
                                            .Pair16(5, 0)
                                            .End()
                                            .Pair32(0, 77)
                                            .End()
                                            .PairFloat(4, 10.0f)
                                            .PairFloat(12, 3.0f)
                                            .PairFloat(0, 0.5f + 1e-8f)
                                            .End()
                                            .data;
  auto odd = Make<Camera>(core.get());
  int consumed = 0;
  EXPECT_EQ(ReadRecord(core.get(), odd.get(), shuffled, &consumed), 0);
  EXPECT_EQ(consumed, static_cast<int>(shuffled.size()));
  EXPECT_EQ(odd->GetCameraMovableValue(), 0);
  EXPECT_EQ(Parameter(odd.get(), 3), 10.0f);
  // Known tags come back in ascending order, 5 before 6, although they were read the other way
  // round. The fixed part returns as it was read because Decrunch has not turned its indices into
  // links.
  EXPECT_EQ(WrittenRecord(core.get(), odd.get()),
            FixedPart(3, 4, 5, 1, 6).Pair16(5, 0).Pair16(6, 1).End().End().PairFloat(4, 10.0f).End().data);
}

TEST(Camera, SavingPassesWidenTheDistanceLimitsAndLoadingRestoresTheLinks) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    auto* camera = static_cast<Camera*>(scene->CreateElement(Kind::Camera, "eye"));
    auto* target = static_cast<Node*>(scene->CreateElement(Kind::Node, "target"));
    camera->SetCameraTarget(target);
    Node* eye = camera->GetNode();
    // Puts the eye at (0, 0, 30), which is 30 from the target and so beyond the limit of 20 given
    // to parameter 3 below.
    eye->SetLocalPosition(-1, 0, 0, 30);
    root->UpdateWorldMatrix();
    camera->SetCameraParameter(3, 20.0f);
    // Two frames and movable value 2: the camera follows its node's frames,
    // so saving switches the node's override off.
    Ref<Element> second(core->Create(Kind::Matrix, 0));
    AddFrame(eye, second.get());
    Anim(eye)->SetFrameOverride(1);
    // A second camera with an equal frame shares it.
    auto* other = static_cast<Camera*>(scene->CreateElement(Kind::Camera, "other"));
    // This camera's node sits on its target, at distance 0, so a lower limit of 50 has to come
    // down to 0.
    other->SetCameraParameter(2, 50.0f);
    other->SetCameraTarget(root);
    // Holds the node while the camera lets go of it. Naming the camera without a node gives it a
    // name of its own, which is why its record has name index 0 while the first camera, named
    // through its node, writes -1.
    Ref<Node> carrier(other->GetNode());
    other->SetNode(nullptr);
    InterfaceOf<Name>(other)->SetName("own");
    other->SetNode(carrier.get());
    std::vector<Element*> nodes = ListOf(scene.get(), Kind::Node);
    // Pass 2 writes node links as these indices, so they must be in place before it runs.
    for (size_t i = 0; i < nodes.size(); ++i) InterfaceOf<Crunch>(nodes[i])->SetSaveIndex(static_cast<int>(i));

    for (Camera* c : {camera, other}) EXPECT_EQ(InterfaceOf<Crunch>(c)->CrunchPass(scene.get(), 1), 0);
    EXPECT_EQ(Parameter(camera, 3), 30.0f) << "raised to the distance";
    EXPECT_EQ(Parameter(camera, 2), 0.00001f);
    EXPECT_FALSE(Anim(eye)->GetFrameOverride());
    EXPECT_EQ(Parameter(other, 2), 0.0f) << "lowered to the distance";
    EXPECT_EQ(ListOf(scene.get(), Kind::CameraFrame).size(), 1u);
    for (Camera* c : {camera, other}) EXPECT_EQ(InterfaceOf<Crunch>(c)->CrunchPass(scene.get(), 2), 0);

    // Node list: root 0, eye 1, target 2, other's node 3.
    std::vector<unsigned char> record = WrittenRecord(core.get(), other);
    // Parameter 2 appears under tag 3 with its lowered value, and parameter 3 is left out because
    // it still has its default. The last field is 0 in both records: the cameras share one frame
    // list as well as one frame.
    EXPECT_EQ(record, FixedPart(3, 0, 0, 1, 0).Pair16(5, 2).End().End().PairFloat(3, 0.0f).End().data);
    EXPECT_EQ(WrittenRecord(core.get(), camera),
              FixedPart(1, 2, -1, 1, 0).Pair16(5, 2).End().End().PairFloat(4, 30.0f).End().data);

    auto loaded = Make<Camera>(core.get());
    ASSERT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
    // Turns the indices from the record into pointers by looking them up in the scene's lists,
    // which must still be in the order used for saving.
    EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3), 0);
    EXPECT_EQ(loaded->GetNode(), carrier.get());
    EXPECT_EQ(loaded->GetCameraTarget(), root);
    EXPECT_STREQ(InterfaceOf<Name>(loaded.get())->GetName(), "own");
    EXPECT_EQ(FramesOf(loaded.get()), FramesOf(camera));
    EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Compare(camera), -1);
    // Takes the loaded camera off the carrier node before the scene is emptied, so that nothing
    // holds it when the live elements are counted.
    loaded->SetNode(nullptr);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
