#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/TextureFragment.h"

namespace MRV2 {

class TextureFragmentImp final : public ElementBase<TextureFragment>, public Crunch, public IO {
public:
  /// Size of the record in bytes.
  static constexpr int kRecordSize = 16;
  /// Factors closer than this compare equal.
  static constexpr double kFactorTolerance = 0.01;

  explicit TextureFragmentImp(Core* core) : ElementBase(core) {}

  /// Lets go of texture, UV array and matrix. 0.
  int Destroy() override;
  int GetKind() override { return Kind::TextureFragment; }
  void* GetInterface(int id) override;

  Texture* GetTexture() override { return mTexture; }
  int SetTexture(Texture* texture) override;
  UVArray* GetUVArray() override { return mUVs; }
  int SetUVArray(UVArray* array) override;
  Matrix* GetUVMatrix() override { return mMatrix; }
  int SetUVMatrix(Matrix* matrix) override;
  float GetTextureFactor() override { return mFactor; }
  int SetTextureFactor(float factor) override;
  TextureFragment* Clone() override;

  /// Pass 1 registers the texture (not shared), the UV array and the matrix
  /// (shared); pass 2 keeps their save indices. 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3: a private copy of the saved matrix, the UV array and the
  /// texture. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a TextureFragment with the same three save indices and
  /// a factor less than 0.01 away; -1 otherwise.
  int Compare(Element* other) override;

  /// Reads the three save indices and the factor (16 bytes). 1 when the
  /// record is short (nothing changes).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  int32_t mMatrixIndex = -1;
  int32_t mUVIndex = -1;
  int32_t mTextureIndex = -1;
  float mFactor = 1.0f;
  Matrix* mMatrix = nullptr;
  UVArray* mUVs = nullptr;
  Texture* mTexture = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
