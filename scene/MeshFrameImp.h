#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/MeshFrame.h"

namespace MRV2 {

class ElementContainer;

class MeshFrameImp final : public ElementBase<MeshFrame>, public Crunch, public IO {
public:
  /// Size of the record in bytes.
  static constexpr int kRecordSize = 8;

  explicit MeshFrameImp(Core* core) : ElementBase(core) {}

  /// Makes the FaceSegment list; 1 when it cannot be made.
  int Init() override;
  /// Releases the list. 0.
  int Destroy() override;
  int GetKind() override { return Kind::MeshFrame; }
  void* GetInterface(int id) override;

  Iterator* GetFaceSegments(int mode) override;
  int ReleaseFaceSegments(Iterator** iterator) override;

  /// Pass 1 registers the FaceSegments (not shared); pass 2 drops the
  /// segments the crunch dropped and answers 1 when none is left, else
  /// registers the list (shared) and keeps its save index and count. 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 fills the list with the saved FaceSegments. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a MeshFrame with the same FaceSegment count and list
  /// index; -1 otherwise.
  int Compare(Element* other) override;

  /// Reads count and list index (8 bytes). 1 when the record is short
  /// (nothing changes).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  uint32_t mSegmentCount = 0;
  int32_t mSegmentListIndex = -1;
  ElementContainer* mSegments = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
