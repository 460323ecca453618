/*
 * Checks a texture as a holder of bitmap frames and four small values, through its getters, its
 * comparison, its byte record and its saving and loading passes. The bitmaps are fakes that
 * compare by one number, so sharing of equal ones can be seen by pointer. AddFrames fills a
 * texture and Frames reads it back, both through iterators that are released after use. A save
 * runs the passes before the record is written, because they settle the list index it carries; a
 * load reads the record and then runs Decrunch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/SceneGraphImp.h"
#include "scene/Texture.h"
#include "tests/scene/RecordBytes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// A Bitmap stand-in: its pixels are one number, and bitmaps with the same
/// number compare equal.
class FakeBitmap final : public ElementBase<Element>, public Crunch {
public:
  FakeBitmap(Core* core, int pixels) : ElementBase(core), mPixels(pixels) {}
  int GetKind() override { return Kind::Bitmap; }
  // The cast matters because the result is a void pointer: Crunch is the second base, so its
  // address need not be that of the object, and returning plain this could give callers a wrong
  // pointer.
  void* GetInterface(int id) override { return id == InterfaceId::Crunch ? static_cast<Crunch*>(this) : nullptr; }
  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  // Answers 0 for equal and -1 for different. A null pointer or an element of another class fails
  // the dynamic_cast and so counts as different.
  int Compare(Element* other) override {
    auto* that = dynamic_cast<FakeBitmap*>(other);
    return that && that->mPixels == mPixels ? 0 : -1;
  }

private:
  int mPixels;
  int mSaveIndex = -1;
};

Animatable* Anim(Element* e) { return InterfaceOf<Animatable>(e); }

void AddFrames(Texture* texture, const std::vector<Element*>& bitmaps) {
  Iterator* it = Anim(texture)->GetFrames(IteratorType::Edit);
  for (Element* bitmap : bitmaps) it->Append(bitmap);
  Anim(texture)->ReleaseFrames(&it);
}

// Copies the pointers out before the iterator is released. They are plain pointers, so something
// else must keep the bitmaps alive while a test looks at them.
std::vector<Element*> Frames(Texture* texture) {
  Iterator* it = Anim(texture)->GetFrames(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  Anim(texture)->ReleaseFrames(&it);
  return out;
}

}  // namespace

TEST(Texture, NewTextureAndItsSides) {
  SceneCore core;
  // The inner block drops its Refs before Delta is read, so zero means that no element of the test
  // is left over.
  LiveElements live;
  {
    auto texture = Make<Texture>(core.get());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetKind(), Kind::Texture);
    EXPECT_FALSE(texture->GetTextureReserved());
    texture->SetTextureReserved(true);
    EXPECT_FALSE(texture->GetTextureReserved());
    EXPECT_TRUE(texture->GetTextureFlag());
    EXPECT_FALSE(texture->GetHasAlpha());
    EXPECT_FALSE(texture->GetGenerateUV());
    EXPECT_EQ(texture->GetTextureValue(), 2);
    // The low half of 0x1FFFD is 0xFFFD, which is 65533, and 65533 - 65536 is -3.
    texture->SetTextureValue(0x1FFFD);
    EXPECT_EQ(texture->GetTextureValue(), -3) << "the low 16 bits, sign-extended";
    EXPECT_EQ(texture->SetArgument(1), 1);
    for (int id : {1, 2, 6, 13}) EXPECT_NE(texture->GetInterface(id), nullptr) << id;
    EXPECT_EQ(texture->GetInterface(36), nullptr);

    Name* name = InterfaceOf<Name>(texture.get());
    EXPECT_EQ(name->SetName("x"), 1);
    EXPECT_EQ(name->GetName(), nullptr);

    Animatable* anim = Anim(texture.get());
    Ref<Element> a(new FakeBitmap(core.get(), 1));
    Ref<Element> b(new FakeBitmap(core.get(), 2));
    AddFrames(texture.get(), {a.get(), b.get()});
    EXPECT_EQ(Frames(texture.get()), std::vector<Element*>({a.get(), b.get()})) << "edit walks append";
    // With two frames in the list 1 would be a valid index; the texture ignores it and stays at 0.
    anim->SetCurrentFrame(1);
    EXPECT_EQ(anim->GetCurrentFrame(), 0);
    anim->SetVisible(0);
    anim->SetEnabled(0);
    anim->SetLocked(1);
    anim->SetFrameOverride(1);
    EXPECT_TRUE(anim->GetVisible());
    EXPECT_TRUE(anim->GetEnabled());
    EXPECT_FALSE(anim->GetLocked());
    EXPECT_FALSE(anim->GetFrameOverride());
    // Asking for the Empty iterator returns null and clears the list as a side effect, so the two
    // bitmaps added above are gone in the next check.
    EXPECT_EQ(anim->GetFrames(IteratorType::Empty), nullptr);
    EXPECT_TRUE(Frames(texture.get()).empty());
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Texture, RecordMatchesItsLayout) {
  SceneCore core;
  auto texture = Make<Texture>(core.get());
  std::vector<unsigned char> fresh = WrittenRecord(core.get(), texture.get());
  // Four bytes of frame count, four of list index (-1 for no list) and three group ends, which at
  // two bytes each make up the 14.
  EXPECT_EQ(fresh, RecordBytes().U32(0).I32(-1).Ends(3).data);
  EXPECT_EQ(fresh.size(), 14u);

  struct Case {
    const char* what;
    void (*change)(Texture*);
    // Bytes expected after the eight leading ones. A value still at its default is left out, so
    // one change gives one pair and all four give tags 0 to 3 in rising order; -3 is stored as
    // 0xFFFD.
    std::vector<unsigned char> groups;
  } cases[] = {
      {"texture flag 0", [](Texture* t) { t->SetTextureFlag(false); }, RecordBytes().Pair16(0, 0).Ends(3).data},
      {"value -3", [](Texture* t) { t->SetTextureValue(-3); }, RecordBytes().Pair16(3, 0xFFFD).Ends(3).data},
      {"all four", [](Texture* t) {
         t->SetTextureFlag(false);
         t->SetHasAlpha(true);
         t->SetGenerateUV(true);
         t->SetTextureValue(7);
       }, RecordBytes().Pair16(0, 0).Pair16(1, 1).Pair16(2, 1).Pair16(3, 7).Ends(3).data},
  };
  for (const Case& c : cases) {
    auto changed = Make<Texture>(core.get());
    c.change(changed.get());
    std::vector<unsigned char> expected = RecordBytes().U32(0).I32(-1).data;
    expected.insert(expected.end(), c.groups.begin(), c.groups.end());
    std::vector<unsigned char> written = WrittenRecord(core.get(), changed.get());
    EXPECT_EQ(written, expected) << c.what;

    auto loaded = Make<Texture>(core.get());
    EXPECT_EQ(ReadRecord(core.get(), loaded.get(), written), 0) << c.what;
    EXPECT_EQ(loaded->GetTextureFlag(), changed->GetTextureFlag()) << c.what;
    EXPECT_EQ(loaded->GetHasAlpha(), changed->GetHasAlpha()) << c.what;
    EXPECT_EQ(loaded->GetGenerateUV(), changed->GetGenerateUV()) << c.what;
    EXPECT_EQ(loaded->GetTextureValue(), changed->GetTextureValue()) << c.what;
    EXPECT_EQ(WrittenRecord(core.get(), loaded.get()), written) << c.what;
    EXPECT_TRUE(EveryPrefixIsRefused(core.get(), Kind::Texture, written)) << c.what;
  }

  // Unknown tags in every group are skipped; a stored -1 for alpha reads
  // as false and stays until the setter is asked for true.
  std::vector<unsigned char> odd =
      RecordBytes().U32(3).I32(5).Pair16(8, 1).Pair16(1, 0xFFFF).End().Pair32(0, 9).End().PairFloat(4, 1).End().data;
  auto loaded = Make<Texture>(core.get());
  int consumed = 0;
  EXPECT_EQ(ReadRecord(core.get(), loaded.get(), odd, &consumed), 0);
  EXPECT_EQ(consumed, static_cast<int>(odd.size()));
  EXPECT_FALSE(loaded->GetHasAlpha());
  // The getter already answers false, so this call leaves the stored 0xFFFF alone. The record
  // written next still has it, with the skipped tags gone and the count 3 and index 5 as they were
  // read.
  loaded->SetHasAlpha(false);
  EXPECT_EQ(WrittenRecord(core.get(), loaded.get()), RecordBytes().U32(3).I32(5).Pair16(1, 0xFFFF).Ends(3).data);
  loaded->SetHasAlpha(true);
  EXPECT_TRUE(loaded->GetHasAlpha());
}

TEST(Texture, CompareLooksAtTheFrameListsAndTheValues) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    Ref<Element> red(new FakeBitmap(core.get(), 1));
    Ref<Element> blue(new FakeBitmap(core.get(), 2));
    for (Element* bitmap : {red.get(), blue.get()}) {
      // RegisterElement takes the address of a pointer because it may put an equal, earlier
      // registered element there, as the saving test shows.
      Element* slot = bitmap;
      graph->RegisterElement(Kind::Bitmap, &slot, 0);
    }
    auto a = Make<Texture>(core.get());
    auto b = Make<Texture>(core.get());
    AddFrames(a.get(), {red.get()});
    AddFrames(b.get(), {red.get()});
    Crunch* crunch = InterfaceOf<Crunch>(a.get());
    EXPECT_EQ(crunch->Compare(b.get()), 0);
    b->SetHasAlpha(true);
    EXPECT_EQ(crunch->Compare(b.get()), -1) << "alpha differs";
    b->SetHasAlpha(false);
    // The unary plus turns each lambda into a function pointer; without it the three would have
    // different types and could not share one braced list.
    for (void (*change)(Texture*) : {+[](Texture* t) { t->SetTextureFlag(false); },
                                     +[](Texture* t) { t->SetGenerateUV(true); },
                                     +[](Texture* t) { t->SetTextureValue(3); }}) {
      auto c = Make<Texture>(core.get());
      AddFrames(c.get(), {red.get()});
      change(c.get());
      EXPECT_EQ(crunch->Compare(c.get()), -1);
    }
    auto other = Make<Texture>(core.get());
    AddFrames(other.get(), {blue.get()});
    EXPECT_EQ(crunch->Compare(other.get()), -1) << "another bitmap";

    // Frame lists are equal only with the same bitmaps in the same order,
    // as many of them: a still texture is not an animated one that starts
    // with its bitmap, and a texture without bitmaps equals only another
    // one without.
    using Frames = std::vector<Element*>;
    // From here to the end of the block Frames means the vector type and hides the helper
    // function. The field equal holds the expected result of Compare, 0 or -1, not a truth value.
    struct {
      Frames mine, theirs;
      int equal;
    } lists[] = {
        {{}, {}, 0},
        {{}, {red.get()}, -1},
        {{red.get()}, {}, -1},
        {{red.get()}, {red.get(), blue.get()}, -1},
        {{red.get(), blue.get()}, {red.get()}, -1},
        {{red.get(), blue.get()}, {red.get(), blue.get()}, 0},
        {{red.get(), blue.get()}, {blue.get(), red.get()}, -1},
        {{red.get(), red.get()}, {red.get()}, -1},
    };
    // The values stay at their defaults, so the lists decide. With red against red and blue the
    // first pair matches, and the lengths 1 and 2 must still give -1, whichever side is longer.
    for (const auto& l : lists) {
      auto mine = Make<Texture>(core.get());
      auto theirs = Make<Texture>(core.get());
      AddFrames(mine.get(), l.mine);
      AddFrames(theirs.get(), l.theirs);
      EXPECT_EQ(InterfaceOf<Crunch>(mine.get())->Compare(theirs.get()), l.equal)
          << l.mine.size() << " against " << l.theirs.size() << " bitmaps";
    }
    EXPECT_EQ(crunch->Compare(red.get()), -1) << "not a texture";
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Texture, SavingPassesShareBitmapsAndLoadingRebuildsTheList) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    Ref<Element> first(new FakeBitmap(core.get(), 1));
    Ref<Element> same(new FakeBitmap(core.get(), 1));
    Ref<Element> second(new FakeBitmap(core.get(), 2));
    auto texture = Make<Texture>(core.get());
    AddFrames(texture.get(), {first.get(), same.get(), second.get()});
    Crunch* crunch = InterfaceOf<Crunch>(texture.get());

    // The first two bitmaps both hold 1 and so compare equal. Registering them keeps the first and
    // points the texture's second entry at it too: three entries in the texture, two bitmaps in
    // the scene. The vectors compare pointers, so this shows identity.
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 1), 0);
    EXPECT_EQ(ListOf(scene.get(), Kind::Bitmap), std::vector<Element*>({first.get(), second.get()}));
    EXPECT_EQ(Frames(texture.get()), std::vector<Element*>({first.get(), first.get(), second.get()}))
        << "the equal bitmap was replaced by the registered one";
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 2), 0);
    for (int pass : {5, 7}) EXPECT_EQ(crunch->CrunchPass(scene.get(), pass), 0);
    std::vector<Element*> containers = ListOf(scene.get(), Kind::ElementContainer);
    ASSERT_EQ(containers.size(), 1u);
    std::vector<unsigned char> record = WrittenRecord(core.get(), texture.get());
    EXPECT_EQ(record, RecordBytes().U32(3).I32(0).Ends(3).data);

    auto loaded = Make<Texture>(core.get());
    ASSERT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
    Crunch* loading = InterfaceOf<Crunch>(loaded.get());
    // Pass 3 answers 8 instead of 0 and has not filled the list; pass 4 does. The scene is the one
    // used for saving, so the very same bitmap pointers come back.
    EXPECT_EQ(loading->Decrunch(scene.get(), 3), 8);
    EXPECT_TRUE(Frames(loaded.get()).empty()) << "pass 3 leaves the list alone";
    EXPECT_EQ(loading->Decrunch(scene.get(), 4), 0);
    EXPECT_EQ(Frames(loaded.get()), std::vector<Element*>({first.get(), first.get(), second.get()}));

    // A texture without bitmaps saves no list.
    auto empty = Make<Texture>(core.get());
    InterfaceOf<Crunch>(empty.get())->CrunchPass(scene.get(), 1);
    InterfaceOf<Crunch>(empty.get())->CrunchPass(scene.get(), 2);
    EXPECT_EQ(WrittenRecord(core.get(), empty.get()), RecordBytes().U32(0).I32(-1).Ends(3).data);
    // The iterator itself is null: after the passes this texture has no list, which is not the
    // same as an empty one. The comparisons below run from both sides, as either texture may lack
    // the list.
    EXPECT_EQ(Anim(empty.get())->GetFrames(IteratorType::Read), nullptr);
    EXPECT_EQ(InterfaceOf<Crunch>(empty.get())->Compare(texture.get()), -1) << "no list equals only an empty one";
    EXPECT_EQ(crunch->Compare(empty.get()), -1);
    auto fresh = Make<Texture>(core.get());
    EXPECT_EQ(InterfaceOf<Crunch>(empty.get())->Compare(fresh.get()), 0) << "no list is like an empty list";
    EXPECT_EQ(InterfaceOf<Crunch>(fresh.get())->Compare(empty.get()), 0);
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
