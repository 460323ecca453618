#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/DeviceRecords.h"
#include "scene/Material.h"

namespace MRV2 {

class MaterialImp final : public ElementBase<Material>, public Crunch, public IO {
public:
  /// Bytes of the colour block at the start of the record.
  static constexpr int kBlockSize = static_cast<int>(sizeof(MaterialDeviceRecord));

  explicit MaterialImp(Core* core);

  int GetKind() override { return Kind::Material; }
  /// Crunch (6), IO (13) and the colour block (21).
  void* GetInterface(int id) override;

  PackedColor GetMaterialDiffuseColor() override;
  int SetMaterialDiffuseColor(PackedColor colour) override;
  PackedColor GetMaterialAmbientColor() override;
  int SetMaterialAmbientColor(PackedColor colour) override;
  PackedColor GetMaterialSpecularColor() override;
  int SetMaterialSpecularColor(PackedColor colour) override;
  PackedColor GetMaterialEmissiveColor() override;
  int SetMaterialEmissiveColor(PackedColor colour) override;
  float GetMaterialPower() override { return mBlock.power; }
  int SetMaterialPower(float power) override;
  float GetMaterialTransparency() override { return mBlock.diffuse.a; }
  int SetMaterialTransparency(float transparency) override;
  bool GetMaterialTwoSided() override { return mTwoSided > 0; }
  int SetMaterialTwoSided(bool flag) override;
  bool GetMaterialWireframe() override { return mWireframe != 0; }
  int SetMaterialWireframe(bool flag) override;
  bool GetSpecularEnabled() override { return mSpecularEnabled != 0; }
  int SetSpecularEnabled(bool flag) override;
  int SetMaterialMinEmissive(PackedColor colour) override;
  int RaiseEmissiveFromDiffuse(float factor) override;
  Material* Clone() override;
  int CopyFrom(Material* material) override;

  // Crunch: a material refers to no other element, so both passes do
  // nothing.
  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a Material that looks the same at 8 bits per channel:
  /// equal packed colours, transparencies less than 0.002 apart, powers at
  /// most 1.1920929e-7 apart and the same three flags; else -1.
  int Compare(Element* other) override;

  /// Reads the 68-byte colour block and the flags of the u16 group (tags 0
  /// two-sided, 1 specular, 2 wireframe, stored as read); the other groups
  /// are skipped. 1 when the record ends early (what was read is kept).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The colour block, then the set flags with value 1 and three end tags.
  /// The stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~MaterialImp() override = default;

  MaterialDeviceRecord mBlock;
  int mSaveIndex = -1;
  int16_t mTwoSided = 0;
  int16_t mSpecularEnabled = 0;
  int16_t mWireframe = 0;
};

}  // namespace MRV2
