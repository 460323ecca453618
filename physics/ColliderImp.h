#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Math3D.h"
#include "physics/Collider.h"

namespace MRV2 {

/// One box of the collider's tree. Orientation (row-major, columns are the
/// box axes) and centre are relative to the parent box; the root's are in
/// model space. firstChild >= 0 is the first of two consecutive child boxes;
/// a leaf holds ~firstChild, the number of its triangle.
struct CollisionBox {
  float orientation[9];
  float centre[3];
  float halfExtents[3];
  int32_t firstChild;
};

/// The collider: triangles as 32-bit indices into one position array (no
/// wrap however many vertices the segments hold), and 2n - 1 boxes over
/// the n triangles, built without recursion so any tree depth is safe.
class ColliderImp final : public ElementBase<Collider> {
public:
  explicit ColliderImp(Core* core);
  int GetKind() override { return Kind::Collider; }

  int SetMesh(Mesh* mesh) override;
  Mesh* GetMesh() override { return mMesh; }
  int SetTranslation(const float* xyz) override;
  int SetTranslationFromMatrix(const float* matrix) override;
  int SetTransform(const float* matrix) override;
  int ResetTransform() override;
  int Build() override;

  /// Builds the model from positions (3 floats a vertex) and triangles (3
  /// indices each). Triangles with an index at or beyond vertexCount are
  /// dropped. 0, or 1 (empty model) when no triangle is left.
  int BuildFromArrays(const float* positions, int64_t vertexCount, const uint32_t* indices,
                      int64_t triangleCount);

  /// The model as built (read by the sphere query and by tests).
  int64_t TriangleCount() const { return static_cast<int64_t>(mTriangles.size() / 3); }
  const uint32_t* Triangles() const { return mTriangles.data(); }
  const float* Positions() const { return mPositions.data(); }
  int64_t VertexCount() const { return static_cast<int64_t>(mPositions.size() / 3); }
  const std::vector<CollisionBox>& Boxes() const { return mBoxes; }
  /// The model-to-world matrix.
  const Matrix4x4& Transform() const { return mM; }
  /// The transpose of the transform's 3 x 3 part, and its translation.
  const float* RotationTranspose() const { return mR; }
  const float* Translation() const { return mT; }

private:
  void FreeModel();
  void BuildTree();
  void FitBox(CollisionBox& box, int64_t first, int64_t count, const float* r);
  const float* Corner(int64_t triangle, int k) const {
    return mPositions.data() + 3 * std::size_t(mTriangles.data()[3 * triangle + k]);
  }

  Mesh* mMesh = nullptr;
  std::vector<uint32_t> mTriangles;
  std::vector<float> mPositions;
  float mR[9];
  float mT[3];
  Matrix4x4 mM;
  std::vector<CollisionBox> mBoxes;
};

}  // namespace MRV2
