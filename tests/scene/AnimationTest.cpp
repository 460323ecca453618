/*
 * Drives Animation with hand-fed milliseconds and checks the frame it reports, then saves and
 * loads it as a 25-byte record. The playback tests share one order of calls: set range and rate,
 * Play, one Update that only starts the clock, then Updates whose time counts. Frames come from
 * the total elapsed time, so splitting a span into many Updates gives the same frame as one large
 * step. The saving tests go through the IO, Name and Crunch interfaces of the same object, with a
 * MemoryStream carrying the bytes between writer and reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Name.h"
#include "core/Stream.h"
#include "core/String.h"
#include "scene/Animation.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// loops counts the repeats after the first pass: 0 plays the range once, 1 plays it twice and -1
// goes on without end. A start above stop plays backwards.
Ref<Animation> NewAnimation(Core* core, int start, int stop, int fps, int loops) {
  auto a = Make<Animation>(core);
  a->SetLoopStartFrame(start);
  a->SetLoopStopFrame(stop);
  a->SetFrameRate(fps);
  a->SetLoopCount(loops);
  return a;
}

// Builds the expected record by hand: six 32-bit values in host byte order, 24 bytes, then one
// byte for the playing flag. A struct with these members would normally be padded to 28 bytes,
// hence the plain byte vector.
std::vector<unsigned char> Record(int start, int stop, int fps, int loops, int frame, int name, unsigned char playing) {
  int32_t values[6] = {start, stop, fps, loops, frame, name};
  std::vector<unsigned char> out(25);
  std::memcpy(out.data(), values, 24);
  out[24] = playing;
  return out;
}

}  // namespace

TEST(Animation, NewAnimationIsStoppedAndEndless) {
  SceneCore core;
  auto a = Make<Animation>(core.get());
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_EQ(a->GetLoopStartFrame(), 0);
  EXPECT_EQ(a->GetLoopStopFrame(), 0x7FFFFFFE);
  EXPECT_EQ(a->GetFrameRate(), 30);
  EXPECT_EQ(a->GetLoopCount(), -1);
  // While stopped, elapsed time is dropped: 5000 ms at 30 fps would otherwise be frame 150.
  a->Update(5000);
  EXPECT_EQ(a->GetFrame(), 0);
  // Play and Stop both return whether the animation was playing before the call, so the first
  // gives false and the second true.
  EXPECT_FALSE(a->Play());
  EXPECT_TRUE(a->Stop());
}

TEST(Animation, PlaysLoopsAndStops) {
  SceneCore core;
  struct Step {
    int ms;
    int frame;
    bool playing;
  };
  struct Case {
    const char* what;
    int start, stop, fps, loops;
    // The first Update after Play shows the start frame and its time is not counted. In "twice
    // through 2-4" the leading 7 ms are ignored: 250 ms is 2 frames in, 350 ms wraps to frame 2,
    // 599 ms is the last frame of the second pass, and 600 ms ends it on frame 4.
    std::vector<Step> steps;  // elapsed time passed to each Update
  } cases[] = {
      {"once through 0-9 at 10 fps", 0, 9, 10, 0, {{0, 0, true}, {999, 9, true}, {1, 9, false}, {500, 9, false}}},
      {"backwards 10-0", 10, 0, 10, -1, {{0, 10, true}, {100, 9, true}, {900, 0, true}, {100, 10, true}}},
      {"twice through 2-4", 2, 4, 10, 1, {{7, 2, true}, {250, 4, true}, {100, 2, true}, {249, 4, true}, {1, 4, false}}},
      {"one frame range", 5, 5, 1000, 3, {{0, 5, true}, {3, 5, true}, {1, 5, false}}},
  };
  for (const Case& c : cases) {
    auto a = NewAnimation(core.get(), c.start, c.stop, c.fps, c.loops);
    a->Play();
    int step = 0;
    for (const Step& s : c.steps) {
      a->Update(s.ms);
      EXPECT_EQ(a->GetFrame(), s.frame) << c.what << ", step " << step;
      EXPECT_EQ(a->IsPlaying(), s.playing) << c.what << ", step " << step;
      ++step;
    }
  }
}

TEST(Animation, FramesChangeExactlyOnTheirBoundaries) {
  SceneCore core;
  // The frame after ms milliseconds at fps is ms x fps / 1000 rounded down.
  struct {
    // At 3 fps, 333 ms gives 999 / 1000 = 0 and 334 ms gives 1002 / 1000 = 1, so the rows sit on
    // either side of a boundary.
    int fps, ms, frame;
  } cases[] = {{3, 333, 0},   {3, 334, 1},  {3, 999, 2},   {3, 1000, 3}, {7, 1000, 7}, {7, 3000, 21},
               {30, 33, 0},   {30, 34, 1},  {30, 1000, 30}, {6, 500, 3},  {1, 999, 0},  {1, 1000, 1},
               {1000, 1, 1},  {999, 1000, 999}};
  for (auto c : cases) {
    auto a = NewAnimation(core.get(), 0, 0x7FFFFFFE, c.fps, -1);
    a->Play();
    a->Update(0);
    a->Update(c.ms);
    EXPECT_EQ(a->GetFrame(), c.frame) << c.fps << " fps, " << c.ms << " ms in one step";
    // The same time in steps of one millisecond.
    auto b = NewAnimation(core.get(), 0, 0x7FFFFFFE, c.fps, -1);
    b->Play();
    b->Update(0);
    // Rounding each step by itself would never advance, since 1 ms x 3 / 1000 is 0. The remainder
    // has to carry over from one Update to the next.
    for (int ms = 0; ms < c.ms; ++ms) b->Update(1);
    EXPECT_EQ(b->GetFrame(), c.frame) << c.fps << " fps, " << c.ms << " ms in steps";
  }
  // A frame set by hand, or kept across a rate change, is where counting
  // goes on from, whatever the rate.
  for (int fps : {3, 7, 30, 999}) {
    // A frame turned into whole milliseconds and back can lose one: at 3 fps frame 1 starts at
    // 333.3 ms, and 333 ms reads as frame 0. Such a loss would show at the Update(0) below.
    for (int frame : {1, 2, 5, 1234}) {
      auto a = NewAnimation(core.get(), 0, 0x7FFFFFFE, 10, -1);
      a->SetFrame(frame);
      a->SetFrameRate(fps);
      a->Play();
      a->Update(0);
      EXPECT_EQ(a->GetFrame(), frame) << fps << " fps";
      a->Update(1000);
      EXPECT_EQ(a->GetFrame(), frame + fps) << fps << " fps, a second later";
    }
  }
}

TEST(Animation, FrameRateIsClampedAndChangingItKeepsTheFrame) {
  SceneCore core;
  auto a = Make<Animation>(core.get());
  struct {
    // Zero is raised to 1, but negative rates end at the upper limit of 1000, not the lower.
    // SetFrameRate returns the rate it stored.
    int asked, stored;
  } rates[] = {{0, 1}, {1, 1}, {1000, 1000}, {1001, 1000}, {5000, 1000}, {-1, 1000}, {-30, 1000}};
  for (auto r : rates) EXPECT_EQ(a->SetFrameRate(r.asked), r.stored) << r.asked;

  auto b = NewAnimation(core.get(), 0, 100, 10, -1);
  b->Play();
  b->Update(0);
  b->Update(500);
  ASSERT_EQ(b->GetFrame(), 5);
  // The frame is kept, not the elapsed time: 500 ms reread at 100 fps would jump to frame 50. The
  // next 100 ms add 10 frames to frame 5.
  b->SetFrameRate(100);
  b->Update(0);
  EXPECT_EQ(b->GetFrame(), 5);
  b->Update(100);
  EXPECT_EQ(b->GetFrame(), 15);
}

TEST(Animation, StopFreezesAndPlayResumes) {
  SceneCore core;
  auto a = NewAnimation(core.get(), 0, 100, 10, -1);
  a->Play();
  a->Update(0);
  a->Update(300);
  a->Stop();
  // Time passed while stopped must not be made up later, so these 1000 ms add nothing to the frame
  // after Play.
  a->Update(1000);
  EXPECT_EQ(a->GetFrame(), 3);
  a->Play();
  a->Update(0);
  a->Update(200);
  EXPECT_EQ(a->GetFrame(), 5) << "Play resumes from the frozen frame";
  // Reset plays again after the loops ran out, unless the animation was stopped.
  auto once = NewAnimation(core.get(), 0, 1, 10, 0);
  once->Play();
  once->Update(0);
  // Two frames at 10 fps last 200 ms, so 1000 ms is well past the single pass and playback ends by
  // itself. Reset treats that end differently from a call to Stop.
  once->Update(1000);
  ASSERT_FALSE(once->IsPlaying());
  once->Reset();
  EXPECT_TRUE(once->IsPlaying());
  EXPECT_EQ(once->GetFrame(), 0);
  once->Stop();
  once->Reset();
  EXPECT_FALSE(once->IsPlaying());
}

TEST(Animation, SetFrameWidensTheRangeOnlyOutsideIt) {
  SceneCore core;
  auto a = NewAnimation(core.get(), 0, 9, 10, -1);
  a->SetFrame(5);
  EXPECT_EQ(a->GetLoopStopFrame(), 9);
  // Frame 50 lies beyond the stop frame 9, so the stop moves out to the default limit, not to 50.
  // The start stays, as 50 is not below it.
  a->SetFrame(50);
  EXPECT_EQ(a->GetFrame(), 50);
  EXPECT_EQ(a->GetLoopStartFrame(), 0);
  EXPECT_EQ(a->GetLoopStopFrame(), 0x7FFFFFFE);
  // Counting continues from the frame set.
  a->Play();
  a->Update(0);
  EXPECT_EQ(a->GetFrame(), 50);
  a->Update(300);
  EXPECT_EQ(a->GetFrame(), 53);
}

TEST(Animation, LongRunsAndWideRangesDoNotOverflow) {
  SceneCore core;
  // The full default range at 1000 frames per second, far into it.
  auto a = NewAnimation(core.get(), 0, 0x7FFFFFFE, 1000, -1);
  a->SetFrame(0x7FFFFF00);
  a->Play();
  a->Update(0);
  EXPECT_EQ(a->GetFrame(), 0x7FFFFF00);
  a->Update(0x7FFFFFFF);  // about 25 days in one step
  a->Update(0x7FFFFFFF);
  // The range holds 0x7FFFFFFF frames and a frame lasts 1 ms here, so each large step is exactly
  // one full pass and the result is 0x7FFFFF00 again. Milliseconds times rate exceeds 32 bits on
  // the way.
  const int64_t expected = (int64_t{0x7FFFFF00} + 2 * int64_t{0x7FFFFFFF}) % int64_t{0x7FFFFFFF};
  EXPECT_EQ(a->GetFrame(), static_cast<int>(expected));
  // A range that spans negative and positive frames.
  auto b = NewAnimation(core.get(), -0x7FFFFFFF, 0x7FFFFFFE, 1, -1);
  b->Play();
  b->Update(0);
  b->Update(3000);
  EXPECT_EQ(b->GetFrame(), -0x7FFFFFFF + 3);
}

TEST(Animation, RecordRoundTripClampsTheRateAndRefusesShortRecords) {
  SceneCore core;
  auto a = NewAnimation(core.get(), 3, 12, 24, 2);
  a->SetFrame(7);
  std::vector<unsigned char> bytes(25);
  {
    auto m = Make<MemoryStream>(core.get());
    Stream* s = InterfaceOf<Stream>(m.get());
    EXPECT_EQ(InterfaceOf<IO>(a.get())->Write(s, nullptr), 0);
    int size = 0;
    s->GetSize(&size);
    ASSERT_EQ(size, 25);
    s->Seek(0);
    s->Read(bytes.data(), 25);
  }
  EXPECT_EQ(bytes, Record(3, 12, 24, 2, 7, -1, 0));

  struct Case {
    // Read applies the same clamping as SetFrameRate: a stored 0 becomes 1 and -5 becomes 1000,
    // while the read itself still succeeds.
    std::vector<unsigned char> record;
    int result, fps;
  } cases[] = {
      {Record(1, 2, 0, -1, 1, -1, 0), 0, 1},
      {Record(1, 2, -5, -1, 1, -1, 1), 0, 1000},
      {Record(1, 2, 60, -1, 1, -1, 0), 0, 60},
  };
  for (const Case& c : cases) {
    auto read = Make<Animation>(core.get());
    auto m = Make<MemoryStream>(core.get());
    m->SetData(c.record.data(), 25);
    EXPECT_EQ(InterfaceOf<IO>(read.get())->Read(InterfaceOf<Stream>(m.get()), nullptr), c.result);
    EXPECT_EQ(read->GetFrameRate(), c.fps);
  }
  auto untouched = Make<Animation>(core.get());
  auto m = Make<MemoryStream>(core.get());
  std::vector<unsigned char> truncated = Record(9, 9, 9, 9, 9, 9, 1);
  // Only the playing byte is missing, yet Read must fail before it stores any field; otherwise the
  // nines would replace the defaults checked below.
  m->SetData(truncated.data(), 24);
  EXPECT_EQ(InterfaceOf<IO>(untouched.get())->Read(InterfaceOf<Stream>(m.get()), nullptr), 1);
  EXPECT_EQ(untouched->GetLoopStartFrame(), 0);
  EXPECT_EQ(untouched->GetFrameRate(), 30);
}

TEST(Animation, SavedWhilePlayingLoadsPlayingFromItsFrame) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    // The saving side: the name String is registered and its index kept.
    auto saved = NewAnimation(core.get(), 0, 20, 10, -1);
    InterfaceOf<Name>(saved.get())->SetName("Walk");
    saved->Play();
    saved->Update(0);
    saved->Update(700);
    ASSERT_EQ(saved->GetFrame(), 7);
    // This pass has to run before Write, because the record holds the index of the name String and
    // not its text. On loading the order is reversed: Read takes the index, then Decrunch looks
    // the String up.
    EXPECT_EQ(InterfaceOf<Crunch>(saved.get())->CrunchPass(scene.get(), 1), 0);
    auto m = Make<MemoryStream>(core.get());
    Stream* s = InterfaceOf<Stream>(m.get());
    InterfaceOf<IO>(saved.get())->Write(s, scene.get());

    // The loading side finds the String at the saved index.
    auto loaded = Make<Animation>(core.get());
    s->Seek(0);
    ASSERT_EQ(InterfaceOf<IO>(loaded.get())->Read(s, scene.get()), 0);
    EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3), 0);
    EXPECT_STREQ(InterfaceOf<Name>(loaded.get())->GetName(), "Walk");
    EXPECT_TRUE(loaded->IsPlaying());
    EXPECT_EQ(loaded->GetFrame(), 7);
    loaded->Update(0);
    // Counting goes on from the saved frame: 7 plus 200 ms at 10 fps is 9.
    loaded->Update(200);
    EXPECT_EQ(loaded->GetFrame(), 9);
    (void)graph;
  }
  EXPECT_EQ(live.Delta(), 0);
}
