#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/CameraFrame.h"

namespace MRV2 {

class CameraFrameImp final : public ElementBase<CameraFrame>, public Crunch, public IO {
public:
  /// Bytes of the record: field of view, near and far as float32.
  static constexpr int kRecordSize = 12;

  explicit CameraFrameImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::CameraFrame; }
  void* GetInterface(int id) override;

  float GetCameraFOV() override { return mFieldOfView; }
  int SetCameraFOV(float radians) override;
  int GetClipPlanes(float* nearDistance, float* farDistance) override;
  int SetClipPlanes(float nearDistance, float farDistance) override;

  // Crunch: a frame refers to no other element.
  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a CameraFrame with exactly the same field of view and
  /// near and far values each at most 1.1920929e-7 away; else 1.
  int Compare(Element* other) override;

  /// Reads the 12 bytes; 1 (nothing changed) when they are cut short.
  int Read(Stream* stream, SceneGraph* scene) override;
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~CameraFrameImp() override = default;

  float mFieldOfView = 0.95f;
  float mNear = 1.0f;
  float mFar = -1.0f;
  int mSaveIndex = -1;
};

}  // namespace MRV2
