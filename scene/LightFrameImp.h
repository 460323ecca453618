#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/DeviceRecords.h"
#include "scene/LightFrame.h"

namespace MRV2 {

class LightFrameImp final : public ElementBase<LightFrame>, public Crunch, public IO {
public:
  /// The largest range a light frame keeps.
  static constexpr float kMaxRange = 3.4028236e18f;
  /// Bytes of the record: the light block, raw.
  static constexpr int kRecordSize = static_cast<int>(sizeof(LightDeviceRecord));

  explicit LightFrameImp(Core* core);

  int GetKind() override { return Kind::LightFrame; }
  /// Crunch (6), IO (13) and the light block (20).
  void* GetInterface(int id) override;

  Color4 GetLightDiffuseColor() override { return mBlock.diffuse; }
  int SetLightDiffuseColor(float r, float g, float b, float a) override;
  Color4 GetLightSpecularColor() override { return mBlock.specular; }
  int SetLightSpecularColor(float r, float g, float b, float a) override;
  Color4 GetLightAmbientColor() override { return mBlock.ambient; }
  int SetLightAmbientColor(float r, float g, float b, float a) override;
  float GetLightRange() override { return mBlock.range; }
  int SetLightRange(float range) override;
  float GetLightFalloff() override { return mBlock.falloff; }
  int SetLightFalloff(float value) override;
  int GetLightAttenuation(float* a0, float* a1, float* a2) override;
  int SetLightAttenuation(float a0, float a1, float a2) override;
  float GetLightTheta() override { return mBlock.theta; }
  int SetLightTheta(float angle) override;
  float GetLightPhi() override { return mBlock.phi; }
  int SetLightPhi(float angle) override;

  // Crunch: a frame refers to no other element.
  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a LightFrame whose range and three attenuation
  /// factors are each at most 1.1920929e-7 away and whose diffuse, specular
  /// and ambient colours pack to the same 8-bit channels; else -1. Type,
  /// position, direction, falloff and the cone angles are not compared.
  int Compare(Element* other) override;

  /// Reads the 104-byte block; 1 (nothing changed) when it is cut short.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the block raw. The stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~LightFrameImp() override = default;

  LightDeviceRecord mBlock;
  int mSaveIndex = -1;
};

}  // namespace MRV2
