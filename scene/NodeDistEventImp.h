#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/NodeDistEvent.h"

namespace MRV2 {

class NodeDistEventImp final : public ElementBase<NodeDistEvent>, public Crunch, public IO {
public:
  /// Bytes of the record.
  static constexpr int kRecordSize = 20;

  explicit NodeDistEventImp(Core* core) : ElementBase(core) {}

  /// Lets both nodes go. 0.
  int Destroy() override;
  int GetKind() override { return Kind::NodeDistEvent; }
  void* GetInterface(int id) override;

  int SetNode(int index, Node* node) override;
  Node* GetNode(int index) override;
  int SetNodeDistEventEnabled(int value) override;
  int GetNodeDistEventEnabled() override { return mEnabled; }
  int SetNodeDistEventRadius(float radius) override;
  float GetNodeDistEventRadius() override { return mRadius; }
  int SetNodeDistEventThreshold(float threshold) override;
  float GetNodeDistEventThreshold() override { return mThreshold; }
  int GetStateFlag() override { return mInside; }
  int SetStateFlag(int flag) override;

  /// Pass 1 registers both nodes and keeps their save indices (-1 for an
  /// unset node). 0 for every pass.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 finds both nodes by their save indices; a missing one stays
  /// unset. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Distance events are never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Reads the node indices, enabled, radius and threshold; 1 (nothing
  /// changed) when the 20 bytes are cut short.
  int Read(Stream* stream, SceneGraph* scene) override;
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~NodeDistEventImp() override = default;

  Node* mNodes[2] = {nullptr, nullptr};
  int mNodeSaveIndices[2] = {-1, -1};
  int mSaveIndex = -1;
  int mEnabled = 0;
  float mRadius = 0.0f;
  float mThreshold = 1.0f;
  int mInside = 0;
};

}  // namespace MRV2
