#pragma once

#include "core/IO.h"
#include "scene/PrimitiveSphere.h"

namespace MRV2 {

class PrimitiveSphereImp final : public ElementBase<PrimitiveSphere>, public IO {
public:
  explicit PrimitiveSphereImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::PrimitiveSphere; }
  void* GetInterface(int id) override { return id == InterfaceId::IO ? static_cast<IO*>(this) : nullptr; }

  float GetRadius() override { return mRadius; }
  int SetRadius(float radius) override {
    mRadius = radius;
    return 0;
  }
  uint32_t GetSphereValue() override { return mValue; }
  int SetSphereValue(uint32_t value) override {
    mValue = value;
    return 0;
  }

  /// Reads radius and value. 1 when the record is short (what did not
  /// arrive whole keeps its value).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes radius and value; the stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  float mRadius = 0.0f;
  uint32_t mValue = 0;
};

}  // namespace MRV2
