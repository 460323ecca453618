#pragma once

#include <cstdint>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/FaceSegment.h"

namespace MRV2 {

class ElementContainer;
class VertexSegment;

class FaceSegmentImp final : public ElementBase<FaceSegment>, public Crunch, public IO {
public:
  /// Size of the record's fixed part in bytes.
  static constexpr int kFixedRecordSize = 28;
  /// Defaults of the record's u16 values.
  static constexpr int16_t kDefaultSrcBlend = 5;
  static constexpr int16_t kDefaultDestBlend = 6;
  static constexpr int16_t kDefaultColorOperation = 4;

  explicit FaceSegmentImp(Core* core) : ElementBase(core) {}

  /// Makes the VertexSegment and TextureFragment lists; 1 when either
  /// cannot be made.
  int Init() override;
  /// Releases the lists, the arrays, the material and the buffers. 0.
  int Destroy() override;
  int GetKind() override { return Kind::FaceSegment; }
  void* GetInterface(int id) override;

  FaceArray* GetFaceArray() override { return mFaceArray; }
  int SetFaceArray(FaceArray* array) override;
  ColorArray* GetColorArray() override { return mColorArray; }
  int SetColorArray(ColorArray* array) override;
  bool HasVertexAlpha() override;
  Material* GetMaterial() override { return mMaterial; }
  int SetMaterial(Material* material) override;
  Iterator* GetVertexSegments(int mode) override;
  int ReleaseVertexSegments(Iterator** iterator) override;
  Iterator* GetTextureFragments(int mode) override;
  int ReleaseTextureFragments(Iterator** iterator) override;
  int GetBounds(Node* reference, float centre[3], float* radius) override;
  bool IsTransparent() override;
  int GetVertexCount() override;
  int BuildVertexData(float** positions, float** normals) override;
  int SortFaces(Node* node, Mesh* mesh, const float* world, const float* view) override;
  int Reserved26() override { return 0; }
  int SetWorldSpace(int flag) override;
  bool GetWorldSpace() override { return mWorldSpace > 0; }
  int SetSrcBlend(int value) override;
  int GetSrcBlend() override { return mSrcBlend; }
  int SetDestBlend(int value) override;
  int GetDestBlend() override { return mDestBlend; }
  int SetColorOperation(int value) override;
  int GetColorOperation() override { return mColorOperation; }

  /// Pass 1 drops (1) a segment without vertices or whose last layer with
  /// texture coordinates has a different number of them; otherwise it
  /// registers the lists' entries, the arrays and the material (arrays and
  /// material shared), giving a segment with vertex alpha a private copy of
  /// a half-transparent material first. Pass 2 registers the lists and
  /// keeps the save indices and counts. Other passes: 8.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3 takes lists, arrays and material back from their save indices.
  /// 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 when other is a FaceSegment with the same seven record values and the
  /// same blend values and colour operation (world space is not compared);
  /// -1 otherwise.
  int Compare(Element* other) override;

  /// Reads the 28 fixed bytes, then the groups (u16 tags 0-3 stored as
  /// read, every other value skipped). 1 when the fixed part is short
  /// (nothing changes).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; u16 values at their defaults are left out. The
  /// stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  /// One triangle of the sort buffer.
  struct SortEntry {
    float depth;
    uint16_t indices[3];
  };

  /// The first VertexSegment, or null.
  VertexSegment* FirstVertexSegment();
  /// The positions the vertices are read from now, and how many there are:
  /// the baked buffer in world space, the first VertexSegment's array
  /// otherwise.
  const float* CurrentPositions(uint32_t* count);
  /// Bakes every VertexSegment into the segment's buffers.
  void BakeWorldSpace();

  int32_t mFaceArrayIndex = -1;
  int32_t mColorArrayIndex = -1;
  int32_t mMaterialIndex = -1;
  uint32_t mVertexSegmentCount = 0;
  int32_t mVertexSegmentListIndex = -1;
  uint32_t mTextureFragmentCount = 0;
  int32_t mTextureFragmentListIndex = -1;
  FaceArray* mFaceArray = nullptr;
  ColorArray* mColorArray = nullptr;
  Material* mMaterial = nullptr;
  ElementContainer* mVertexSegments = nullptr;
  ElementContainer* mTextureFragments = nullptr;
  /// What BuildVertexData delivered last: borrowed from the arrays without
  /// world space, pointing into the owned buffers below with it.
  float* mPositions = nullptr;
  float* mNormals = nullptr;
  uint32_t mPositionCount = 0;
  /// Owned world-space buffers; they grow with the vertex count.
  std::vector<float> mBakedPositions;
  std::vector<float> mBakedNormals;
  std::vector<SortEntry> mSortBuffer;
  float mCentre[3] = {0, 0, 0};
  float mRadius = -1.0f;
  int mVertexCount = 0;
  int16_t mWorldSpace = 0;
  int16_t mSrcBlend = kDefaultSrcBlend;
  int16_t mDestBlend = kDefaultDestBlend;
  int16_t mColorOperation = kDefaultColorOperation;
  int mSaveIndex = -1;
  int mVertexAlpha = 0;
  int mTransparency = 0;
};

}  // namespace MRV2
