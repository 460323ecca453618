#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/VertexSegment.h"

namespace MRV2 {

class VertexSegmentImp final : public ElementBase<VertexSegment>, public Crunch, public IO {
public:
  /// Size of the record in bytes.
  static constexpr int kRecordSize = 12;

  explicit VertexSegmentImp(Core* core) : ElementBase(core) {}

  /// Lets go of node and arrays. 0.
  int Destroy() override;
  int GetKind() override { return Kind::VertexSegment; }
  void* GetInterface(int id) override;

  Node* GetNode() override { return mNode; }
  int SetNode(Node* node) override;
  PositionArray* GetPositionArray() override { return mPositions; }
  int SetPositionArray(PositionArray* array) override;
  NormalArray* GetNormalArray() override { return mNormals; }
  int SetNormalArray(NormalArray* array) override;

  /// Pass 1 registers the arrays (shared); pass 2 keeps the save indices of
  /// node and arrays. 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 takes node and arrays back from their save indices. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a VertexSegment with the same three save indices; -1
  /// otherwise.
  int Compare(Element* other) override;

  /// Reads the three save indices (12 bytes). 1 when the record is short
  /// (nothing changes).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  int32_t mNodeIndex = -1;
  int32_t mPositionIndex = -1;
  int32_t mNormalIndex = -1;
  Node* mNode = nullptr;
  PositionArray* mPositions = nullptr;
  NormalArray* mNormals = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
