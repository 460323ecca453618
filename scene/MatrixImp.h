#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/Math3D.h"
#include "scene/Matrix.h"

namespace MRV2 {

class MatrixImp final : public ElementBase<Matrix>, public Crunch, public IO {
public:
  explicit MatrixImp(Core* core);

  int GetKind() override { return Kind::Matrix; }
  void* GetInterface(int id) override;

  float* GetData() override { return mValues; }
  int SetData(const float* values) override;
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
  float mValues[16];
  float mKeptRotation[4] = {0, 0, 0, 1};
  bool mHasKeptRotation = false;
  int mSaveIndex = -1;
};

}  // namespace MRV2
