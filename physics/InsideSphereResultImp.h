#pragma once

#include <cstdint>
#include <vector>

#include "physics/InsideSphereResult.h"

namespace MRV2 {

class ColliderImp;

/// The sphere query: descends the collider's box tree with a cube that
/// bounds the sphere in model space and tests the triangles of the leaves
/// it reaches in world space. The found list and the descent stack are kept
/// from query to query.
class InsideSphereResultImp final : public ElementBase<InsideSphereResult> {
public:
  explicit InsideSphereResultImp(Core* core) : ElementBase<InsideSphereResult>(core) {}
  int GetKind() override { return Kind::InsideSphereResult; }

  int GetCount() override { return mCount; }
  float* GetTriangle(float* out, int index) override;
  int Query(Collider* collider, const float* sphere) override;

  /// The found triangle numbers (into the collider's triangle list).
  const uint32_t* Found() const { return mFound.data(); }
  /// The capacity of the found list: 0, then 8, 24, 56, ... (2c + 8).
  int Capacity() const { return mCapacity; }

private:
  void Append(uint32_t triangle);

  struct Visit {
    float b[9];
    float d[3];
    int32_t box;
  };

  ColliderImp* mCollider = nullptr;
  float mSphere[4] = {0, 0, 0, 0};
  int mCapacity = 0;
  int mCount = 0;
  std::vector<uint32_t> mFound;
  std::vector<Visit> mStack;
};

}  // namespace MRV2
