// Helpers shared by the collision tests: a Core that builds the scene and
// collision kinds, meshes made of face segments, random triangle soups and
// the tree's invariants.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "physics/ColliderImp.h"
#include "physics/PhysicsKinds.h"
#include "scene/Animatable.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/PositionArray.h"
#include "scene/SceneKinds.h"
#include "scene/VertexSegment.h"
#include "tests/support/TestEnvironment.h"

namespace MRV2Test {

/// A Core bound to the test thread that builds the scene and collision
/// kinds.
class PhysicsCore {
public:
  PhysicsCore() {
    MRV2::RegisterSceneKinds(MRV2::Imp(mCore.get())->Creators());
    MRV2::RegisterPhysicsKinds(MRV2::Imp(mCore.get())->Creators());
  }
  MRV2::Core* get() const { return mCore.get(); }

private:
  ScopedCore mCore;
};

template <class T>
MRV2::Ref<T> Make(MRV2::Core* core, int argument = 0) {
  return MRV2::Ref<T>(static_cast<T*>(core->Create(T::kKind, argument)));
}

/// One face segment of a test mesh: its positions (none: no position
/// array) and its face indices (local to the segment).
struct SegmentData {
  std::vector<float> positions;
  std::vector<int> faces;
};

/// A mesh whose first frame holds one face segment per entry.
inline MRV2::Ref<MRV2::Mesh> MakeMesh(MRV2::Core* core, const std::vector<SegmentData>& segments) {
  auto mesh = Make<MRV2::Mesh>(core);
  auto frame = Make<MRV2::MeshFrame>(core);
  for (const SegmentData& data : segments) {
    auto segment = Make<MRV2::FaceSegment>(core);
    auto block = Make<MRV2::VertexSegment>(core);
    if (!data.positions.empty()) {
      auto array = Make<MRV2::PositionArray>(core);
      for (size_t i = 0; i + 2 < data.positions.size(); i += 3)
        array->AppendValue(data.positions[i], data.positions[i + 1], data.positions[i + 2]);
      block->SetPositionArray(array.get());
    }
    MRV2::Iterator* blocks = segment->GetVertexSegments(MRV2::IteratorType::Edit);
    blocks->Append(static_cast<MRV2::Element*>(block.get()));
    segment->ReleaseVertexSegments(&blocks);
    auto faces = Make<MRV2::FaceArray>(core);
    for (int i : data.faces) faces->AppendValue(static_cast<uint16_t>(i));
    segment->SetFaceArray(faces.get());
    MRV2::Iterator* list = frame->GetFaceSegments(MRV2::IteratorType::Edit);
    list->Append(static_cast<MRV2::Element*>(segment.get()));
    frame->ReleaseFaceSegments(&list);
  }
  auto* animatable = MRV2::InterfaceOf<MRV2::Animatable>(mesh.get());
  MRV2::Iterator* frames = animatable->GetFrames(MRV2::IteratorType::Edit);
  frames->Append(static_cast<MRV2::Element*>(frame.get()));
  animatable->ReleaseFrames(&frames);
  return mesh;
}

/// A triangle soup: positions and 32-bit indices.
struct Soup {
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  int64_t TriangleCount() const { return static_cast<int64_t>(indices.size() / 3); }
};

/// count triangles of edge about size inside a cube of the given extent,
/// with well-shaped corners; about a third share a corner with the one
/// before.
inline Soup RandomSoup(uint32_t seed, int count, float extent = 10, float size = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> at(-extent, extent), off(-size, size);
  Soup soup;
  auto add = [&](float x, float y, float z) {
    soup.positions.insert(soup.positions.end(), {x, y, z});
    return static_cast<uint32_t>(soup.positions.size() / 3 - 1);
  };
  while (soup.TriangleCount() < count) {
    float cx = at(rng), cy = at(rng), cz = at(rng);
    float p[9];
    for (float& v : p) v = off(rng);
    // Corners apart and not in a line, so no triangle is degenerate.
    float ax = p[3] - p[0], ay = p[4] - p[1], az = p[5] - p[2];
    float bx = p[6] - p[0], by = p[7] - p[1], bz = p[8] - p[2];
    float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    if (std::sqrt(nx * nx + ny * ny + nz * nz) < 0.2f * size * size) continue;
    uint32_t a = (soup.TriangleCount() % 3 == 2) ? soup.indices.back() : add(cx + p[0], cy + p[1], cz + p[2]);
    if (soup.TriangleCount() % 3 == 2) {
      const float* q = &soup.positions[3 * size_t(a)];
      cx = q[0] - p[0];
      cy = q[1] - p[1];
      cz = q[2] - p[2];
    }
    uint32_t b = add(cx + p[3], cy + p[4], cz + p[5]);
    uint32_t c = add(cx + p[6], cy + p[7], cz + p[8]);
    soup.indices.insert(soup.indices.end(), {a, b, c});
  }
  return soup;
}

/// Checks the tree of a built collider: 2n - 1 boxes numbered parents
/// first, two consecutive children to every inner box, every triangle in
/// exactly one leaf, and every corner inside each box on its leaf's path.
/// Corners may stand out by float rounding at the model's scale. Only every
/// stride-th triangle's path is walked (large trees). Returns the depth of
/// the deepest leaf (the root is depth 0).
inline int CheckTree(const MRV2::ColliderImp& c, int64_t stride = 1) {
  const auto& boxes = c.Boxes();
  const int64_t n = c.TriangleCount();
  EXPECT_EQ(static_cast<int64_t>(boxes.size()), 2 * n - 1);
  struct Placed {
    double o[9], c[3];
    int64_t parent;
    int depth;
  };
  std::unique_ptr<Placed[]> placed(new Placed[boxes.size()]);
  std::vector<int> seen(size_t(n), 0), referenced(boxes.size(), 0);
  for (int i = 0; i < 9; ++i) placed[0].o[i] = boxes[0].orientation[i];
  for (int i = 0; i < 3; ++i) placed[0].c[i] = boxes[0].centre[i];
  placed[0].parent = -1;
  placed[0].depth = 0;
  int deepest = 0;
  int64_t leaves = 0;
  double scale = 0;
  for (int64_t i = 0; i < 3 * c.VertexCount(); ++i) scale = std::max(scale, double(std::fabs(c.Positions()[i])));
  const double tolerance = 1e-4 + 1e-6 * scale;
  for (size_t b = 0; b < boxes.size(); ++b) {
    if (b > 0 && referenced[b] != 1) {
      ADD_FAILURE() << "box " << b << " is referenced " << referenced[b] << " times";
      return -1;
    }
    const MRV2::CollisionBox& box = boxes[b];
    if (box.firstChild >= 0) {
      if (size_t(box.firstChild) <= b || size_t(box.firstChild) + 1 >= boxes.size()) {
        ADD_FAILURE() << "box " << b << " has first child " << box.firstChild;
        return -1;
      }
      for (int k = 0; k < 2; ++k) {
        size_t ci = size_t(box.firstChild) + k;
        ++referenced[ci];
        const MRV2::CollisionBox& child = boxes[ci];
        Placed& p = placed[ci];
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            p.o[3 * i + j] = 0;
            for (int m = 0; m < 3; ++m) p.o[3 * i + j] += placed[b].o[3 * i + m] * child.orientation[3 * m + j];
          }
          p.c[i] = placed[b].c[i];
          for (int m = 0; m < 3; ++m) p.c[i] += placed[b].o[3 * i + m] * child.centre[m];
        }
        p.parent = static_cast<int64_t>(b);
        p.depth = placed[b].depth + 1;
      }
      continue;
    }
    ++leaves;
    deepest = std::max(deepest, placed[b].depth);
    const int64_t t = ~int64_t(box.firstChild);
    if (t < 0 || t >= n) {
      ADD_FAILURE() << "leaf " << b << " holds triangle " << t;
      return -1;
    }
    ++seen[size_t(t)];
    if (t % stride != 0) continue;
    for (int64_t a = static_cast<int64_t>(b); a >= 0; a = placed[size_t(a)].parent) {
      const Placed& p = placed[size_t(a)];
      const float* h = boxes[size_t(a)].halfExtents;
      for (int k = 0; k < 3; ++k) {
        const float* q = c.Positions() + 3 * size_t(c.Triangles()[3 * t + k]);
        for (int j = 0; j < 3; ++j) {
          double local = 0;
          for (int i = 0; i < 3; ++i) local += p.o[3 * i + j] * (q[i] - p.c[i]);
          if (std::fabs(local) > h[j] + tolerance) {
            ADD_FAILURE() << "triangle " << t << " leaves box " << a << " by " << std::fabs(local) - h[j];
            return -1;
          }
        }
      }
    }
  }
  EXPECT_EQ(leaves, n);
  for (int64_t t = 0; t < n; ++t) EXPECT_EQ(seen[size_t(t)], 1) << "triangle " << t;
  return deepest;
}

}  // namespace MRV2Test
