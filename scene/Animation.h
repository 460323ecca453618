#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A frame counter driven by time (kind 54): it plays a range of frame
/// numbers at a frame rate, optionally a number of times, and nodes given
/// the Animation (Node::SetAnimation) take their current frame from it. The
/// scene graph advances every Animation of its list once per frame. Answers
/// Name (2), Crunch (6) and IO (13). Engine thread only.
///
/// A new Animation is stopped, plays the range 0 to 0x7FFFFFFE at 30 frames
/// per second, endlessly. Play starts counting from the loop start at the
/// next Update; Stop freezes the current frame and a later Play resumes from
/// it. The range may run backwards (stop frame below start frame).
class Animation : public Element {
public:
  static constexpr int kKind = Kind::Animation;
  /// Starts counting at the next Update. Answers false.
  virtual bool Play() = 0;
  /// Freezes the current frame. Answers true.
  virtual bool Stop() = 0;
  /// Back to the loop start frame; an Animation that ran out of loops and
  /// was not stopped plays again. 0.
  virtual int Reset() = 0;
  virtual bool IsPlaying() = 0;
  /// Stores the first frame of the range, then Reset. 0.
  virtual int SetLoopStartFrame(int frame) = 0;
  virtual int GetLoopStartFrame() = 0;
  /// Stores the last frame of the range, then Reset. 0.
  virtual int SetLoopStopFrame(int frame) = 0;
  virtual int GetLoopStopFrame() = 0;
  /// Repetitions after the first pass; -1 plays endlessly. 0.
  virtual int SetLoopCount(int count) = 0;
  virtual int GetLoopCount() = 0;
  /// Frames per second: 0 becomes 1, anything above 1000 (taken unsigned,
  /// so every negative value too) becomes 1000; counting continues from the
  /// current frame at the new speed. Answers the stored rate.
  virtual int SetFrameRate(int framesPerSecond) = 0;
  virtual int GetFrameRate() = 0;
  /// Shows frame and continues counting from it; a frame outside the loop
  /// range widens the range to 0 .. 0x7FFFFFFE. 0.
  virtual int SetFrame(int frame) = 0;
  /// The frame shown now.
  virtual int GetFrame() = 0;
  /// Advances the clock by elapsedMs and, while playing, the current frame;
  /// a pass that runs out of loops stops on the loop stop frame, otherwise
  /// the displayed scene is asked to redraw. 0.
  virtual int Update(int elapsedMs) = 0;
};

}  // namespace MRV2
