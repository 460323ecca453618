// The collider: gathering the first frame's triangles and building the box
// tree over them.
#include "physics/ColliderImp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "physics/CollisionGeometry.h"
#include "scene/Animatable.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"

namespace MRV2 {

namespace {

// Turns the first frame of a mesh into a compact collision model and keeps the matrix that places
// it in the world. Build joins the frame's face segments into one index list and one position
// list, and BuildFromArrays filters and stores them before BuildTree splits the triangles top
// down. Each box is fitted in model space while the tree grows, and a last pass makes it relative
// to its parent. The transform setters touch none of the model data, so moving the collider needs
// no rebuild.
void Identity3(float* r) {
  for (int i = 0; i < 9; ++i) r[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

}  // namespace

// mR and mT have no initialisers, so the reset gives them their first values.
ColliderImp::ColliderImp(Core* core) : ElementBase<Collider>(core) { ResetTransform(); }

// Only the pointer changes here: the model built from an earlier mesh stays until Build runs.
int ColliderImp::SetMesh(Mesh* mesh) {
  mMesh = mesh;
  return 0;
}

// Writes both copies of the translation, mM and mT, which must stay equal; the rotation is left
// alone.
int ColliderImp::SetTranslation(const float* xyz) {
  for (int i = 0; i < 3; ++i) mT[i] = mM[12 + i] = xyz[i];
  return 0;
}

int ColliderImp::SetTranslationFromMatrix(const float* matrix) { return SetTranslation(matrix + 12); }

int ColliderImp::SetTransform(const float* matrix) {
  std::memcpy(mM.m, matrix, sizeof mM.m);
  // mR is the transposed 3 x 3 part, for example mR[1] = matrix[4], and has to be refreshed
  // whenever mM's rotation changes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mR[3 * i + j] = matrix[4 * j + i];
  for (int i = 0; i < 3; ++i) mT[i] = matrix[12 + i];
  return 0;
}

int ColliderImp::ResetTransform() {
  MatrixIdentity(mM);
  Identity3(mR);
  mT[0] = mT[1] = mT[2] = 0;
  return 0;
}

// Swapping with empty temporaries gives the memory back, where clear() would keep the capacity.
void ColliderImp::FreeModel() {
  std::vector<uint32_t>().swap(mTriangles);
  std::vector<float>().swap(mPositions);
  std::vector<CollisionBox>().swap(mBoxes);
}

int ColliderImp::Build() {
  // Emptying first means every early return below leaves an empty model.
  FreeModel();
  auto* animatable = InterfaceOf<Animatable>(mMesh);
  if (!animatable) return 1;
  Iterator* frames = animatable->GetFrames(IteratorType::Read);
  if (!frames) return 1;
  frames->First();
  auto* frame = frames->IsEnd() ? nullptr : KindCastAs<MeshFrame>(static_cast<Element*>(frames->GetCurrent()));
  animatable->ReleaseFrames(&frames);
  if (!frame) return 1;
  Iterator* segments = frame->GetFaceSegments(IteratorType::Read);
  if (!segments) return 1;

  std::vector<uint32_t> indices;
  std::vector<float> positions;
  try {
    // The face indices of each segment address its own vertices; the
    // running base places them in the shared position array. A segment
    // that delivers no positions adds none, and the triangles that would
    // address them are dropped by the build.
    uint32_t base = 0;
    for (segments->First(); !segments->IsEnd(); segments->Next()) {
      auto* segment = KindCastAs<FaceSegment>(static_cast<Element*>(segments->GetCurrent()));
      if (!segment) continue;
      int vertexCount = segment->GetVertexCount();
      float* data = nullptr;
      float* normals = nullptr;
      segment->BuildVertexData(&data, &normals);
      bool delivered = data && vertexCount > 0;
      if (FaceArray* faces = segment->GetFaceArray()) {
        faces->SetArgument(0);
        const auto* face = static_cast<const uint16_t*>(faces->GetData());
        // Drops an incomplete last triangle: 8 indices count as 6.
        int count = faces->GetCount() / 3 * 3;
        for (int i = 0; face && i < count; ++i)
          indices.push_back(delivered ? base + face[i] : UINT32_MAX);
      }
      if (delivered) {
        positions.insert(positions.end(), data, data + 3 * size_t(vertexCount));
        // Advances only after this segment's faces were rebased. With 4 vertices in the first
        // segment, index 2 of the second becomes 6.
        base += static_cast<uint32_t>(vertexCount);
      }
    }
  } catch (const std::bad_alloc&) {
    frame->ReleaseFaceSegments(&segments);
    return 1;
  }
  frame->ReleaseFaceSegments(&segments);
  return BuildFromArrays(positions.data(), static_cast<int64_t>(positions.size() / 3), indices.data(),
                         static_cast<int64_t>(indices.size() / 3));
}

int ColliderImp::BuildFromArrays(const float* positions, int64_t vertexCount, const uint32_t* indices,
                                 int64_t triangleCount) {
  FreeModel();
  try {
    for (int64_t t = 0; t < triangleCount; ++t) {
      const uint32_t* tri = indices + 3 * t;
      // The indices widen to 64 bits for this comparison, so the UINT32_MAX marker is always out
      // of range and its triangle is skipped.
      if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) continue;
      mTriangles.insert(mTriangles.end(), tri, tri + 3);
    }
    if (mTriangles.empty()) {
      FreeModel();
      return 1;
    }
    // All vertices are kept, even unused ones, because the stored indices are not renumbered.
    mPositions.assign(positions, positions + 3 * vertexCount);
    // A binary tree with n leaves has 2n - 1 boxes, 5 for 3 triangles. Full size up front keeps
    // BuildTree's references into mBoxes valid.
    mBoxes.assign(2 * size_t(TriangleCount()) - 1, CollisionBox{});
    BuildTree();
  } catch (const std::bad_alloc&) {
    FreeModel();
    return 1;
  }
  return 0;
}

// Projects every corner on the columns of r and takes the extremes, so projections from 2 to 6
// give middle 4 and half extent 2. Needs count of at least 1, as the first corner initialises lo
// and hi.
void ColliderImp::FitBox(CollisionBox& box, int64_t first, int64_t count, const float* r) {
  float lo[3], hi[3];
  const float* positions = mPositions.data();
  const uint32_t* corner = mTriangles.data() + 3 * first;
  for (int64_t v = 0; v < 3 * count; ++v) {
    const float* p = positions + 3 * std::size_t(corner[v]);
    for (int i = 0; i < 3; ++i) {
      const float q = r[i] * p[0] + r[3 + i] * p[1] + r[6 + i] * p[2];
      if (v == 0 || q < lo[i]) lo[i] = q;
      if (v == 0 || q > hi[i]) hi[i] = q;
    }
  }
  float mid[3];
  for (int i = 0; i < 3; ++i) {
    mid[i] = (hi[i] + lo[i]) / 2;
    box.halfExtents[i] = (hi[i] - lo[i]) / 2;
  }
  // The middle was measured along the box axes; multiplying by r brings it back to model space.
  for (int i = 0; i < 3; ++i) box.centre[i] = r[3 * i] * mid[0] + r[3 * i + 1] * mid[1] + r[3 * i + 2] * mid[2];
  std::memcpy(box.orientation, r, sizeof box.orientation);
}

void ColliderImp::BuildTree() {
  struct Task {
    int64_t box, first, count;
  };
  const int64_t n = TriangleCount();
  std::vector<int64_t> parent(mBoxes.size(), -1);
  std::vector<Task> stack;
  stack.push_back({0, 0, n});
  int64_t nextFree = 1;
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    CollisionBox& box = mBoxes[size_t(task.box)];
    // Covariance and mean of the corners (shared corners count again).
    float sum[3] = {0, 0, 0}, outer[9] = {0};
    const uint32_t* corner = mTriangles.data() + 3 * task.first;
    for (int64_t v = 0; v < 3 * task.count; ++v) {
      const float* p = mPositions.data() + 3 * std::size_t(corner[v]);
      for (int i = 0; i < 3; ++i) {
        sum[i] += p[i];
        for (int j = 0; j < 3; ++j) outer[3 * i + j] += p[i] * p[j];
      }
    }
    const float m = 3.0f * static_cast<float>(task.count);
    // This scatter matrix is not divided by m, which changes neither the eigenvectors nor the
    // order of the eigenvalues.
    float s[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[3 * i + j] = outer[3 * i + j] - sum[i] * sum[j] / m;
    float v[9], e[3];
    SymmetricEigen3(s, v, e);
    // Finds the columns with the largest and middle eigenvalue. For e = {5, 1, 7} the first test
    // gives max 0 and min 1, then 7 makes mid 0 and max 2.
    int max = 1, min = 0, mid = 2;
    if (!(e[1] >= e[0])) max = 0, min = 1;
    if (e[2] < e[min]) {
      mid = min;
    } else if (e[2] > e[max]) {
      mid = max;
      max = 2;
    }
    float r[9];
    for (int i = 0; i < 3; ++i) {
      r[3 * i] = v[3 * i + max];
      r[3 * i + 1] = v[3 * i + mid];
    }
    // The third axis is the cross product of the first two, which keeps the orientation
    // right-handed whatever signs the eigenvectors have.
    r[2] = r[3] * r[7] - r[6] * r[4];
    r[5] = r[6] * r[1] - r[0] * r[7];
    r[8] = r[0] * r[4] - r[3] * r[1];
    FitBox(box, task.first, task.count, r);
    if (task.count == 1) {
      // The complement is negative even for triangle 0 (-1), so it cannot be mistaken for a child
      // index. Later splits reorder only their own runs, so this triangle keeps its number.
      box.firstChild = ~static_cast<int32_t>(task.first);
      continue;
    }
    const int64_t child = nextFree;
    nextFree += 2;
    box.firstChild = static_cast<int32_t>(child);
    parent[size_t(child)] = parent[size_t(child) + 1] = task.box;
    // Triangles whose centroid lies on or below the mean along the major
    // axis go first; an empty side splits the run in halves instead.
    const float axis[3] = {r[0], r[3], r[6]};
    const float k = (axis[0] * sum[0] + axis[1] * sum[1] + axis[2] * sum[2]) / m;
    int64_t boundary = task.first;
    for (int64_t t = task.first; t < task.first + task.count; ++t) {
      const float* p0 = Corner(t, 0);
      const float* p1 = Corner(t, 1);
      const float* p2 = Corner(t, 2);
      float c = 0;
      for (int i = 0; i < 3; ++i) c += axis[i] * (p0[i] + p1[i] + p2[i]) / 3;
      // Partitions in place: triangles before boundary belong to the first child. Whole index
      // triples are swapped, so final triangle numbers can differ from the input order.
      if (c <= k) {
        uint32_t* a = mTriangles.data() + 3 * t;
        uint32_t* b = mTriangles.data() + 3 * boundary;
        for (int i = 0; i < 3; ++i) {
          const uint32_t keep = a[i];
          a[i] = b[i];
          b[i] = keep;
        }
        ++boundary;
      }
    }
    int64_t k1 = boundary - task.first;
    // Coinciding centroids can leave one side empty. Halving, 5 into 2 and 3, gives both children
    // at least one triangle and lets the splitting end.
    if (k1 == 0 || k1 == task.count) k1 = task.count / 2;
    // The first child's whole subtree is numbered before the second's.
    stack.push_back({child + 1, task.first + k1, task.count - k1});
    stack.push_back({child, task.first, k1});
  }
  // Children are numbered after their parents: converting from the last box
  // down finds every parent still in model space.
  for (size_t b = mBoxes.size(); b-- > 1;) {
    const CollisionBox& p = mBoxes[size_t(parent[b])];
    CollisionBox& box = mBoxes[b];
    float o[9], d[3];
    Mat3TransposeMultiply(o, p.orientation, box.orientation);
    // The offset is still in model space here; the parent's transposed orientation then turns it
    // into the parent's axes.
    for (int i = 0; i < 3; ++i) d[i] = box.centre[i] - p.centre[i];
    std::memcpy(box.orientation, o, sizeof o);
    Mat3TransposeTimesVector(box.centre, p.orientation, d);
  }
}

}  // namespace MRV2
