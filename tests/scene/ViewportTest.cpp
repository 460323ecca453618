/*
 * Checks a viewport frame, which holds a view rectangle, lights, colours, fog and a background
 * texture, and a viewport, which holds a list of such frames plus a node and a name. Writing a
 * frame without the saving passes gives its raw state; after them the record carries the texture's
 * save index and the packed fog word. Loading goes the other way: reading the record keeps the raw
 * numbers, and Decrunch pass 3 turns them into a texture, a fog setting or a frame list. Frames,
 * unlike bitmaps, are not shared when equal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/Crunch.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Node.h"
#include "scene/SceneGraphImp.h"
#include "scene/Texture.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "tests/scene/RecordBytes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

Animatable* Anim(Element* e) { return InterfaceOf<Animatable>(e); }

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

// The colour starts at 0, so a getter that wrote nothing would show up as 0, never as leftover
// memory.
PackedColor FogColour(ViewportFrame* frame) {
  PackedColor c = 0;
  frame->GetViewportFogColor(&c);
  return c;
}

/// Runs the saving passes 1 and 2 of an element.
void Crunch12(Element* element, SceneGraph* scene) {
  // After both passes a record shows the background's save index and the packed fog word. The
  // result codes are dropped, so a test that cares about them calls CrunchPass itself.
  InterfaceOf<Crunch>(element)->CrunchPass(scene, 1);
  InterfaceOf<Crunch>(element)->CrunchPass(scene, 2);
}

}  // namespace

TEST(ViewportFrame, PlainFieldsAndTheirRecord) {
  SceneCore core;
  LiveElements live;
  {
    auto frame = Make<ViewportFrame>(core.get());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetKind(), Kind::ViewportFrame);
    EXPECT_EQ(FogColour(frame.get()), 0xFF000000u);
    std::vector<unsigned char> fresh = WrittenRecord(core.get(), frame.get());
    // In order: offset and size, max light, ambient, background colour, min light, the texture
    // index, the fog word, then fog start, end and density. That is 16 + 16 + 4 + 4 + 12 = 52
    // bytes.
    EXPECT_EQ(fresh, RecordBytes().Floats({0, 0, 0, 0}).U32(0).U32(0).U32(0).U32(0).I32(-1).U32(0).Floats({0, 0, 0}).data);

    frame->SetViewportOffset(0.25f, 0.5f);
    frame->SetViewportSize(0.75f, 1.0f);
    frame->SetViewportMaxLight(0xFFFFFFFFu);
    frame->SetViewportAmbientColor(0x11223344u);
    frame->SetViewportBackgroundColor(0xFF3366FFu);
    frame->SetViewportMinLight(0x80000000u);
    frame->SetViewportFogStart(10);
    frame->SetViewportFogEnd(100);
    frame->SetViewportFogDensity(0.5f);
    frame->SetViewportFogMode(0x103);
    EXPECT_EQ(frame->GetViewportFogMode(), 3) << "the low 8 bits";
    frame->SetViewportFogColor(0x00ABCDEFu);
    EXPECT_EQ(FogColour(frame.get()), 0xFFABCDEFu) << "alpha forced to 255";
    float x = 0, y = 0, w = 0, h = 0;
    frame->GetViewportOffset(&x, &y);
    frame->GetViewportSize(&w, &h);
    // The four numbers and their sum 2.5 are exact as floats, so a plain equality check is enough.
    EXPECT_EQ(x + y + w + h, 2.5f);
    PackedColor c = 0;
    EXPECT_EQ(frame->GetViewportAmbientColor(&c), &c);
    EXPECT_EQ(c, 0x11223344u);

    auto texture = Make<Texture>(core.get());
    frame->SetBackground(texture.get());
    EXPECT_EQ(frame->GetBackground(), texture.get());
    // One reference is held by the local Ref and one by the frame, so the frame keeps its
    // background alive.
    EXPECT_EQ(texture->GetRefCount(), 2);

    // Without the saving passes the live fog mode and the not yet copied
    // fog colour bytes are written as they are.
    std::vector<unsigned char> plain = RecordBytes()
                                           .Floats({0.25f, 0.5f, 0.75f, 1.0f})
                                           .U32(0xFFFFFFFFu)
                                           .U32(0x11223344u)
                                           .U32(0xFF3366FFu)
                                           .U32(0x80000000u)
                                           .I32(-1)
                                           .U32(0x03000000u)
                                           .Floats({10, 100, 0.5f})
                                           .data;
    // The fog word is stored low byte first: 0x03000000 puts the live mode 3 in its last byte,
    // with the three colour bytes still zero. The index is -1 although a background is set,
    // because nothing has registered the texture.
    EXPECT_EQ(WrittenRecord(core.get(), frame.get()), plain);
    auto loaded = Make<ViewportFrame>(core.get());
    EXPECT_EQ(ReadRecord(core.get(), loaded.get(), plain), 0);
    EXPECT_EQ(WrittenRecord(core.get(), loaded.get()), plain);
    // Reading alone resolves nothing: the loaded frame wrote the same bytes again, but it has no
    // texture and no fog colour until Decrunch runs.
    EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Compare(frame.get()), -1) << "no background, no fog colour yet";
    EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::ViewportFrame, plain));
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ViewportFrame, FogAndBackgroundSurviveTheSavingAndLoadingPasses) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto texture = Make<Texture>(core.get());
    struct Case {
      int mode;
      PackedColor colour;
      // Fog that is on is saved with 0xC in the high half of the byte: mode 3 gives 0xC3 and mode
      // 7 gives 0xC7, while mode 0 gives plain 0x00. Loading 0xC7 yields 3, which is its low two
      // bits, so mode 7 does not survive the trip.
      int savedByte, loadedMode;
    } cases[] = {{3, 0x12345678u, 0xC3, 3}, {0, 0x00FF0000u, 0x00, 0}, {7, 0x80000001u, 0xC7, 3}};
    for (const Case& c : cases) {
      auto frame = Make<ViewportFrame>(core.get());
      frame->SetViewportFogMode(c.mode);
      frame->SetViewportFogColor(c.colour);
      frame->SetBackground(texture.get());
      Crunch12(frame.get(), scene.get());
      // All three rounds use the same texture and scene, so it stays the one entry, and the index
      // in each record is 0.
      EXPECT_EQ(ListOf(scene.get(), Kind::Texture), std::vector<Element*>({texture.get()})) << "registered once";
      std::vector<unsigned char> record = WrittenRecord(core.get(), frame.get());
      // An assertion that ends the test, as the checks below index into the record.
      ASSERT_EQ(record.size(), 52u);
      EXPECT_EQ(record[32], 0) << "the texture's save index";
      // The colour goes low byte first: 0x12345678 is stored as 78 56 34, and its top byte 12
      // gives way to the fog byte. The alpha is therefore lost, and the loaded colour is
      // 0xFF345678.
      EXPECT_EQ(record[36], c.colour & 0xFF);
      EXPECT_EQ(record[37], (c.colour >> 8) & 0xFF);
      EXPECT_EQ(record[38], (c.colour >> 16) & 0xFF);
      EXPECT_EQ(record[39], c.savedByte) << c.mode;

      auto loaded = Make<ViewportFrame>(core.get());
      ASSERT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
      EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 2), 0);
      EXPECT_EQ(loaded->GetBackground(), nullptr) << "only pass 3 resolves";
      EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3), 0);
      EXPECT_EQ(loaded->GetViewportFogMode(), c.loadedMode) << c.mode;
      EXPECT_EQ(FogColour(loaded.get()), c.colour | 0xFF000000u);
      EXPECT_EQ(loaded->GetBackground(), texture.get());
    }

    // A fog byte without the 0xC marker reads as no fog.
    std::vector<unsigned char> record = WrittenRecord(core.get(), Make<ViewportFrame>(core.get()).get());
    record[39] = 0x80;
    auto loaded = Make<ViewportFrame>(core.get());
    ReadRecord(core.get(), loaded.get(), record);
    InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3);
    EXPECT_EQ(loaded->GetViewportFogMode(), 0);
    // The frame was written without a background, so its index is -1 and pass 3 leaves the pointer
    // null.
    EXPECT_EQ(loaded->GetBackground(), nullptr);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ViewportFrame, CompareIgnoresOnlyTheFogMode) {
  SceneCore core;
  auto texture = Make<Texture>(core.get());
  auto equalTexture = Make<Texture>(core.get());
  struct Case {
    const char* what;
    // A std::function and not a plain function pointer, because the last case captures the second
    // texture by reference.
    std::function<void(ViewportFrame*)> change;
    int expected;
  } cases[] = {
      {"fog mode", [](ViewportFrame* f) { f->SetViewportFogMode(3); }, 0},
      {"offset within the epsilon", [](ViewportFrame* f) { f->SetViewportOffset(1e-7f, 0); }, 0},
      {"offset", [](ViewportFrame* f) { f->SetViewportOffset(0, 0.01f); }, -1},
      {"size", [](ViewportFrame* f) { f->SetViewportSize(1, 0); }, -1},
      {"max light", [](ViewportFrame* f) { f->SetViewportMaxLight(1); }, -1},
      {"ambient", [](ViewportFrame* f) { f->SetViewportAmbientColor(1); }, -1},
      {"background colour", [](ViewportFrame* f) { f->SetViewportBackgroundColor(1); }, -1},
      {"min light", [](ViewportFrame* f) { f->SetViewportMinLight(1); }, -1},
      {"fog colour", [](ViewportFrame* f) { f->SetViewportFogColor(1); }, -1},
      {"fog start", [](ViewportFrame* f) { f->SetViewportFogStart(1); }, -1},
      {"fog end", [](ViewportFrame* f) { f->SetViewportFogEnd(1); }, -1},
      {"fog density", [](ViewportFrame* f) { f->SetViewportFogDensity(1); }, -1},
      {"another, equal texture", [&](ViewportFrame* f) { f->SetBackground(equalTexture.get()); }, -1},
  };
  for (const Case& c : cases) {
    auto a = Make<ViewportFrame>(core.get());
    auto b = Make<ViewportFrame>(core.get());
    // Both frames start with the same texture, so the one change decides the result. An offset of
    // 1e-7 is within the tolerance and 0.01 is not. In the last case a separate texture with the
    // same contents still makes the frames differ.
    a->SetBackground(texture.get());
    b->SetBackground(texture.get());
    c.change(b.get());
    EXPECT_EQ(InterfaceOf<Crunch>(a.get())->Compare(b.get()), c.expected) << c.what;
  }
}

TEST(Viewport, NodeNameAndFramesWithoutFlags) {
  SceneCore core;
  LiveElements live;
  {
    auto viewport = Make<Viewport>(core.get());
    ASSERT_TRUE(viewport);
    EXPECT_EQ(viewport->GetKind(), Kind::Viewport);
    for (int id : {1, 2, 6, 13}) EXPECT_NE(viewport->GetInterface(id), nullptr) << id;
    EXPECT_EQ(viewport->GetInterface(24), nullptr);
    EXPECT_FALSE(viewport->Reserved12());
    auto node = Make<Node>(core.get());
    viewport->SetNode(node.get());
    EXPECT_EQ(viewport->GetNode(), node.get());
    // The link goes one way: the viewport knows its node, but the node's own element list stays
    // empty.
    Iterator* attached = node->GetElements(IteratorType::Read);
    EXPECT_EQ(attached->GetCount(), 0) << "the viewport is not attached to its node";
    node->ReleaseElements(&attached);
    // The node is named before the viewport is asked, so the null below shows that the viewport
    // does not fall back on its node's name.
    InterfaceOf<Name>(node.get())->SetName("root");
    Name* name = InterfaceOf<Name>(viewport.get());
    EXPECT_EQ(name->GetName(), nullptr) << "a viewport has its own name only";
    name->SetName("view");
    EXPECT_STREQ(name->GetName(), "view");
    Animatable* anim = Anim(viewport.get());
    anim->SetVisible(0);
    anim->SetEnabled(0);
    anim->SetLocked(1);
    EXPECT_TRUE(anim->GetVisible());
    EXPECT_TRUE(anim->GetEnabled());
    EXPECT_FALSE(anim->GetLocked());
    EXPECT_EQ(anim->GetCurrentFrame(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Viewport, RecordAndPassesKeepOnlyTheFrames) {
  SceneCore core;
  LiveElements live;
  {
    auto viewport = Make<Viewport>(core.get());
    std::vector<unsigned char> fresh = WrittenRecord(core.get(), viewport.get());
    EXPECT_EQ(fresh, RecordBytes().U32(0).I32(-1).Ends(3).data);
    EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::Viewport, fresh));
    auto skipped = Make<Viewport>(core.get());
    std::vector<unsigned char> withTags =
        RecordBytes().U32(2).I32(5).Pair16(0, 1).End().Pair32(0, 1).End().PairFloat(0, 1).End().data;
    int consumed = 0;
    EXPECT_EQ(ReadRecord(core.get(), skipped.get(), withTags, &consumed), 0);
    EXPECT_EQ(consumed, static_cast<int>(withTags.size()));
    // The tags are gone, since the viewport keeps none of them, but the count 2 and index 5 are
    // written back as read because no loading pass has run.
    EXPECT_EQ(WrittenRecord(core.get(), skipped.get()), RecordBytes().U32(2).I32(5).Ends(3).data);

    auto scene = Make<SceneGraph>(core.get());
    auto node = Make<Node>(core.get());
    // Node and name are set before saving, so their absence after loading shows that the record
    // leaves them out, not that they were missing from the start.
    viewport->SetNode(node.get());
    InterfaceOf<Name>(viewport.get())->SetName("view");
    // Two untouched frames hold the same values, yet pass 1 registers both and the viewport's list
    // keeps two separate pointers. Equal bitmaps in a texture are merged at this point.
    auto first = Make<ViewportFrame>(core.get());
    auto equal = Make<ViewportFrame>(core.get());
    AddFrame(viewport.get(), first.get());
    AddFrame(viewport.get(), equal.get());
    Crunch* crunch = InterfaceOf<Crunch>(viewport.get());
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 1), 0);
    EXPECT_EQ(ListOf(scene.get(), Kind::ViewportFrame).size(), 2u) << "viewport frames are not shared";
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 2), 0);
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 5), 0);
    std::vector<unsigned char> record = WrittenRecord(core.get(), viewport.get());
    EXPECT_EQ(record, RecordBytes().U32(2).I32(0).Ends(3).data);

    auto loaded = Make<Viewport>(core.get());
    ReadRecord(core.get(), loaded.get(), record);
    // One call of pass 3 is enough here, where a texture gets its frames in pass 4. List index 0
    // leads to the container saved above, so the same two frames come back in order.
    EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3), 0);
    EXPECT_EQ(FramesOf(loaded.get()), std::vector<Element*>({first.get(), equal.get()}));
    EXPECT_EQ(loaded->GetNode(), nullptr) << "the node is not saved";
    EXPECT_EQ(InterfaceOf<Name>(loaded.get())->GetName(), nullptr) << "nor the name";
    // The same frames are not enough for equality: the loaded viewport, without node and name,
    // compares as different.
    EXPECT_EQ(crunch->Compare(loaded.get()), -1);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
