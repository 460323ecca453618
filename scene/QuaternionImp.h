#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/Quaternion.h"

namespace MRV2 {

class QuaternionImp final : public ElementBase<Quaternion>, public Crunch, public IO {
public:
  explicit QuaternionImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::Quaternion; }
  void* GetInterface(int id) override;

  void SetQuaternion(float x, float y, float z, float w) override;
  void GetQuaternion(float* x, float* y, float* z, float* w) override;

  int CrunchPass(SceneGraph* scene, int pass) override { return 0; }
  int Decrunch(SceneGraph* scene, int pass) override { return 0; }
  /// Its position in its kind list is its identity in the file: always -1.
  int GetSaveIndex() override { return -1; }
  void SetSaveIndex(int) override {}
  /// Never equal to anything, itself included: -1.
  int Compare(Element*) override { return -1; }

  /// Reads x, y, z, w one float at a time; the stream's GetError()
  /// afterwards, 1 when it ran short without reporting it (floats that
  /// arrived are kept).
  int Read(Stream* stream, SceneGraph* scene) override;
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  float mValues[4] = {0, 0, 0, 0};
};

}  // namespace MRV2
