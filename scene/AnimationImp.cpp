/*
 * Turns elapsed milliseconds into a frame number within a loop range. Update hands the time to
 * Advance, which derives the frame from the distance between a running clock and a start time, so
 * rounding errors don't add up. Play, Stop, Reset, SetFrameRate and SetFrame don't touch that
 * start time; they clear mAnchored, and the next Advance sets it anew, going on from the current
 * frame if mKeepFrame is set. When loading, Read fills the fields first and pass 3 of Decrunch
 * then settles the play state.
 */
#include "scene/AnimationImp.h"

#include <cstring>

#include "core/Core.h"
#include "core/Stream.h"
#include "core/String.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {
// Widened to 64 bits before subtracting, since two int frames can lie further apart than an int
// holds.
int64_t Distance(int a, int b) {
  int64_t d = static_cast<int64_t>(a) - b;
  return d < 0 ? -d : d;
}

// Whole frames shown in elapsedMs at framesPerSecond (1-1000): elapsed x
// rate / 1000 rounded down, exactly and without overflow. A clock running
// backwards counts as no time at all.
int64_t FramesIn(int64_t elapsedMs, int framesPerSecond) {
  if (elapsedMs <= 0) return 0;
  return elapsedMs / 1000 * framesPerSecond + elapsedMs % 1000 * framesPerSecond / 1000;
}
}  // namespace

int AnimationImp::Destroy() {
  ReleaseAndClear(mName);
  delete this;
  return 0;
}

void* AnimationImp::GetInterface(int id) {
  if (id == InterfaceId::Name) return static_cast<Name*>(this);
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

bool AnimationImp::Play() {
  // mKeepFrame is left alone: set by an earlier Stop, it makes counting resume from the frozen
  // frame; clear, counting begins at the loop start.
  mPlaying = 1;
  mStopped = 0;
  mAnchored = 0;
  return false;
}

bool AnimationImp::Stop() {
  mPlaying = 0;
  mStopped = 1;
  mAnchored = 0;
  mKeepFrame = 1;
  return true;
}

int AnimationImp::Reset() {
  mCurrentFrame = mLoopStart;
  mAnchored = 0;
  // mStopped tells a deliberate Stop from a pass that ran out of loops; only the latter restarts
  // here.
  if (!mPlaying) mPlaying = mStopped ? 0 : 1;
  return 0;
}

int AnimationImp::SetLoopStartFrame(int frame) {
  mLoopStart = frame;
  return Reset();
}

int AnimationImp::SetLoopStopFrame(int frame) {
  mLoopStop = frame;
  return Reset();
}

int AnimationImp::SetLoopCount(int count) {
  mLoopCount = count;
  return 0;
}

int AnimationImp::ClampFrameRate(int framesPerSecond) {
  if (framesPerSecond == 0) return 1;
  // The result is never 0, which Advance relies on when it divides by the rate.
  if (static_cast<unsigned>(framesPerSecond) > 1000u) return 1000;
  return framesPerSecond;
}

int AnimationImp::SetFrameRate(int framesPerSecond) {
  mFrameRate = ClampFrameRate(framesPerSecond);
  mAnchored = 0;
  mKeepFrame = 1;
  return mFrameRate;
}

int AnimationImp::SetFrame(int frame) {
  mCurrentFrame = frame;
  // Both ends are tested because the range may run backwards: in 100 to 50, frame 70 is inside.
  bool belowBoth = frame < mLoopStart && frame < mLoopStop;
  bool aboveBoth = frame > mLoopStart && frame > mLoopStop;
  if (belowBoth || aboveBoth) {
    mLoopStart = 0;
    mLoopStop = kDefaultStopFrame;
  }
  mAnchored = 0;
  mKeepFrame = 1;
  if (!mPlaying) mPlaying = mStopped ? 0 : 1;
  return 0;
}

int AnimationImp::Update(int elapsedMs) {
  if (Advance(elapsedMs))
    if (auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph))) scene->RequestRedraw(1, 0);
  return 0;
}

bool AnimationImp::Advance(int elapsedMs) {
  // The clock also runs while nothing plays; anchoring makes that time irrelevant.
  mTotalTime += elapsedMs;
  if (!mPlaying) return false;
  if (!mAnchored) {
    mAnchored = 1;
    mStartTime = mTotalTime;
    if (mKeepFrame) {
      mKeepFrame = 0;
      // The shortest time whose frame count reaches the current frame, so
      // that counting goes on from it and not from the frame before.
      mStartTime = mTotalTime - (Distance(mCurrentFrame, mLoopStart) * 1000 + mFrameRate - 1) / mFrameRate;
    }
  }
  // Both ends count, so 0 to 9 spans 10 frames; n = 25 then means 2 finished passes and frame 5.
  const int64_t span = Distance(mLoopStop, mLoopStart) + 1;
  const int64_t n = FramesIn(mTotalTime - mStartTime, mFrameRate);
  const int64_t loops = n / span;
  const int64_t e = n % span;
  mCurrentFrame = static_cast<int>(mLoopStop < mLoopStart ? mLoopStart - e : mLoopStart + e);
  // A count of 0 allows one pass. mStopped stays 0, so Reset can start again.
  if (mLoopCount != -1 && loops > mLoopCount) {
    mCurrentFrame = mLoopStop;
    mPlaying = 0;
    return false;
  }
  return true;
}

const char* AnimationImp::GetName() { return mName ? mName->GetText() : nullptr; }

int AnimationImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

int AnimationImp::CrunchPass(SceneGraph* scene, int pass) {
  if (pass != 1) return 0;
  mNameSaveIndex = -1;
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (graph && mName) {
    graph->RegisterSlot(Kind::String, &mName, 1);
    // Read after registering, which may have changed mName through the slot.
    if (mName) mNameSaveIndex = InterfaceOf<Crunch>(mName)->GetSaveIndex();
  }
  return 0;
}

int AnimationImp::Decrunch(SceneGraph* scene, int pass) {
  if (pass != 3) return 0;
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (graph && mNameSaveIndex != -1)
    if (auto* text = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mNameSaveIndex)))
      SetName(text->GetText());
  if (mPlaying) {
    // Saved because Advance may overwrite the current frame; SetFrame below puts it back and has
    // counting continue from it.
    int savedFrame = mCurrentFrame;
    Play();
    // The redraw is asked of the graph being read, which may be loading
    // off the engine thread while another is shown.
    if (Advance(0) && scene) scene->RequestRedraw(1, 0);
    SetFrame(savedFrame);
  } else {
    Stop();
  }
  return 0;
}

int AnimationImp::Read(Stream* stream, SceneGraph*) {
  unsigned char record[kRecordSize];
  if (!stream || stream->Read(record, kRecordSize) != kRecordSize) return 1;
  int32_t values[6];
  std::memcpy(values, record, sizeof(values));
  mLoopStart = values[0];
  mLoopStop = values[1];
  mFrameRate = ClampFrameRate(values[2]);
  mLoopCount = values[3];
  mCurrentFrame = values[4];
  mNameSaveIndex = values[5];
  // mStopped isn't in the record; Decrunch sets it through Play or Stop.
  mPlaying = record[24] ? 1 : 0;
  return 0;
}

// The name index written is the one CrunchPass stored, so pass 1 has to come first.
int AnimationImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  unsigned char record[kRecordSize];
  const int32_t values[6] = {mLoopStart, mLoopStop, mFrameRate, mLoopCount, mCurrentFrame, mNameSaveIndex};
  std::memcpy(record, values, sizeof(values));
  record[24] = mPlaying;
  stream->Write(record, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
