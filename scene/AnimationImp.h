#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Name.h"
#include "scene/Animation.h"

namespace MRV2 {

class String;

class AnimationImp final : public ElementBase<Animation>, public Name, public Crunch, public IO {
public:
  /// Size of the record in bytes.
  static constexpr int kRecordSize = 25;
  static constexpr int kDefaultStopFrame = 0x7FFFFFFE;

  explicit AnimationImp(Core* core) : ElementBase(core) {}

  /// Releases the name, then deletes the object. 0.
  int Destroy() override;
  int GetKind() override { return Kind::Animation; }
  void* GetInterface(int id) override;

  bool Play() override;
  bool Stop() override;
  int Reset() override;
  bool IsPlaying() override { return mPlaying != 0; }
  int SetLoopStartFrame(int frame) override;
  int GetLoopStartFrame() override { return mLoopStart; }
  int SetLoopStopFrame(int frame) override;
  int GetLoopStopFrame() override { return mLoopStop; }
  int SetLoopCount(int count) override;
  int GetLoopCount() override { return mLoopCount; }
  int SetFrameRate(int framesPerSecond) override;
  int GetFrameRate() override { return mFrameRate; }
  int SetFrame(int frame) override;
  int GetFrame() override { return mCurrentFrame; }
  /// The frame counted from the start time is (total time - start time) x
  /// rate / 1000 rounded down, in exact integer arithmetic; anchoring with
  /// the frame kept puts the start time just far enough back to reach it.
  int Update(int elapsedMs) override;

  const char* GetName() override;
  int SetName(const char* name) override;

  /// Pass 1 registers the name String (sharing equal texts) and keeps its
  /// save index (-1 unnamed). Every pass answers 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 takes the name from the String with the saved index and then
  /// plays on from the saved frame when the record said playing, else stops.
  /// 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Animations are never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Reads the 25-byte record. 1 (nothing changed) when fewer bytes arrive;
  /// a frame rate out of 1-1000 is clamped as SetFrameRate does.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; the stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

  /// The frame rate SetFrameRate stores for a requested one.
  static int ClampFrameRate(int framesPerSecond);

private:
  ~AnimationImp() override = default;
  /// Update's step: true when the animation plays on (and asks the frame
  /// it moved to be drawn).
  bool Advance(int elapsedMs);

  String* mName = nullptr;
  int mNameSaveIndex = -1;
  int mSaveIndex = -1;
  // Milliseconds; kept in 64 bits so a long-running scene never wraps.
  int64_t mTotalTime = 0;
  int64_t mStartTime = 0;
  int mLoopStart = 0;
  int mLoopStop = kDefaultStopFrame;
  int mFrameRate = 30;
  int mLoopCount = -1;
  int mCurrentFrame = 0;
  uint8_t mPlaying = 0;
  uint8_t mAnchored = 0;
  uint8_t mStopped = 1;
  uint8_t mKeepFrame = 0;
};

}  // namespace MRV2
