#pragma once

#include "core/IO.h"
#include "plan/BHole.h"

namespace MRV2 {

/// An opening of a wall. Its record is offset, width, start and stop height
/// as four little-endian floats.
class BHoleImp : public ElementBase<BHole>, public IO {
public:
  explicit BHoleImp(Core* core) : ElementBase<BHole>(core) {}
  int GetKind() override { return Kind::BHole; }
  void* GetInterface(int id) override { return id == IO::kInterfaceId ? static_cast<IO*>(this) : nullptr; }

  float GetOffset() override { return mOffset; }
  int SetOffset(float value) override { return Store(&mOffset, value); }
  float GetWidth() override { return mWidth; }
  int SetWidth(float value) override { return Store(&mWidth, value); }
  float GetStartHeight() override { return mStart; }
  int SetStartHeight(float value) override { return Store(&mStart, value); }
  float GetStopHeight() override { return mStop; }
  int SetStopHeight(float value) override { return Store(&mStop, value); }

  /// 1 for a short record or a value that is not finite (nothing stored).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// 0, or nonzero when the record could not be written whole.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  static int Store(float* slot, float value) {
    *slot = value;
    return 0;
  }
  float mOffset = 0.0f, mWidth = 0.0f, mStart = 0.0f, mStop = 0.0f;
};

}  // namespace MRV2
