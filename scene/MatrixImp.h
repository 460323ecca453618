#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Math3D.h"
#include "scene/Matrix.h"

namespace MRV2 {

class MatrixImp final : public ElementBase<Matrix>, public Crunch, public IO {
public:
  explicit MatrixImp(Core* core);
  ~MatrixImp() override;

  int GetKind() override { return Kind::Matrix; }
  void* GetInterface(int id) override;

  /// Hands the values out: from now on the world walks compare them with a
  /// copy.
  float* GetData() override;
  const float* ReadData() override { return mValues; }
  /// Copies 16 values; the world walks recompute every node once. 0.
  int SetData(const float* values) override;
  /// Copies 16 values for a node that lists itself as changed: the walks
  /// are not told. Only for a matrix ReadOnlyBy that node.
  void SetDataForNode(const float* values);
  /// Notes that node's world walk read the values.
  void NoteReader(const void* node) {
    if (mReader != node) mReader = mReader ? &kSharedReader : node;
  }
  /// Whether no world walk but node's (if any) ever read the values.
  bool ReadOnlyBy(const void* node) const { return mReader == node || mReader == nullptr; }
  Matrix* Clone() override;

  /// A matrix references nothing: every pass does nothing. 0.
  int CrunchPass(SceneGraph* scene, int pass) override { return 0; }
  int Decrunch(SceneGraph* scene, int pass) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when every one of other's 16 values differs from ours by less than
  /// 0.0001 (translation compared first), -1 otherwise or when other is not
  /// a Matrix.
  int Compare(Element* other) override;

  /// Reads the 64-byte record. Answers 0 whatever the stream did; values it
  /// could not read keep what they held.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the 64-byte record. 0.
  int Write(Stream* stream, SceneGraph* scene) override;

  /// The rotation a compact record gave the matrix, kept so that a matrix
  /// still turned exactly so is written with the same rotation again.
  void KeepRotation(const Quat& rotation);
  /// True, with *rotation set, when a rotation was kept and the matrix's
  /// 3 x 3 part is still exactly the one it gives.
  bool KeptRotation(Quat* rotation) const;

private:
  static inline const char kSharedReader = 0;
  // Read by every world walk with the values: kept next to them and the
  // element's own header, on the cache lines the walk loads anyway.
  const void* mReader = nullptr;  // the one node that read the values, or &kSharedReader
  float mValues[16];
  float mKeptRotation[4] = {0, 0, 0, 1};
  bool mHasKeptRotation = false;
  int mSaveIndex = -1;
  int mHandedOutSlot = -1;  // where the world walks keep a copy of the values
};

}  // namespace MRV2
