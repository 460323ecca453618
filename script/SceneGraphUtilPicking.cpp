// SceneGraphUtilImp: picking meshes along rays and measuring meshes and
// nodes.
#include "script/SceneGraphUtilImp.h"

#include <string>

#include "core/Wildcard.h"
#include "script/SceneGraphUtilHelpers.h"

namespace MRV2 {

using namespace SceneGraphUtilParts;

// ---------------------------------------------------------------------------
// Picking and geometry queries

namespace {

/// The triangles of a face segment's first vertex segment, as a picker
/// reads them: list form, indices checked against the positions.
struct SegmentTriangles {
  // The pointers lead into the segment's own arrays, so they hold only while those arrays are left
  // unedited.
  const float* positions = nullptr;
  int positionCount = 0;
  const uint16_t* indices = nullptr;
  int triangleCount = 0;
  bool twoSided = false;

  // Fails when one index lies past the positions, and out may then be partly filled; the pickers
  // skip that triangle and go on with the next.
  bool Corners(int t, Vector3* out) const {
    for (int k = 0; k < 3; ++k) {
      const int index = indices[3 * t + k];
      if (index >= positionCount) return false;
      out[k] = VertexAt(positions, index);
    }
    return true;
  }
};

bool ReadTriangles(FaceSegment* segment, VertexSegment* vertices, SegmentTriangles* out) {
  FaceArray* faces = segment->GetFaceArray();
  // Strips and line lists are refused, so a caller that wants strips must convert them first, as
  // PickAtScreenPoint does. The vertices may be null, but the segment may not.
  if (!vertices || !faces || faces->GetArgument() != 0) return false;
  out->positions = PositionsOf(vertices->GetPositionArray(), &out->positionCount);
  out->indices = static_cast<const uint16_t*>(faces->GetData());
  // Left-over indices are dropped: 10 indices make 3 triangles.
  out->triangleCount = out->indices ? faces->GetCount() / 3 : 0;
  Material* material = segment->GetMaterial();
  // A segment without a material counts as one-sided.
  out->twoSided = material && material->GetMaterialTwoSided();
  return out->positions && out->triangleCount > 0;
}

/// True when the 2D point lies inside the triangle: on the inner side of
/// all three edges, seen from each edge's midpoint.
bool Inside2D(float px, float py, const Vector3* c) {
  for (int k = 0; k < 3; ++k) {
    const Vector3& a = c[k];
    const Vector3& b = c[(k + 1) % 3];
    float ex = a.x - b.x, ey = a.y - b.y;
    float ox = px - (a.x + b.x) * 0.5f, oy = py - (a.y + b.y) * 0.5f;
    const float el = std::sqrt(ex * ex + ey * ey), ol = std::sqrt(ox * ox + oy * oy);
    // Scaling to unit length does not change the sign tested below. A length near zero is left
    // alone to avoid dividing by it.
    if (!IsNearZero(el)) ex /= el, ey /= el;
    if (!IsNearZero(ol)) ox /= ol, oy /= ol;
    // Only one winding passes: for corners (0, 0), (1, 0), (0, 1) the point (0.25, 0.25) gives a
    // negative value at each edge, while the reverse order gives positive ones. A point on an edge
    // gives 0 and counts as outside, and the negated test also turns NaN away.
    if (!(ex * oy - ey * ox < 0)) return false;
  }
  return true;
}

}  // namespace

Element* SceneGraphUtilImp::PickAtScreenPoint(float x, float y, Iterator* meshes) {
  // Written as negated comparisons so that NaN is rejected too.
  if (!(std::fabs(x) <= 1.0f) || !(std::fabs(y) <= 1.0f)) return nullptr;
  SceneGraph* scene = CurrentScene();
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  auto* frame = CurrentFrameOf<CameraFrame>(camera, false);
  Node* cameraNode = camera ? camera->GetNode() : nullptr;
  if (!frame || !cameraNode) return nullptr;
  float nearDistance = 0, far = 1;
  frame->GetClipPlanes(&nearDistance, &far);
  if (far < 0) {
    if (auto* renderer = KindCastAs<Renderer>(mCore->GetInstance(Kind::Renderer))) far = renderer->GetPickDistance();
    if (far < 0 || far > 1e8f) far = 1e8f;
  }
  auto* driver = KindCastAs<VideoDriver>(mCore->GetInstance(Kind::VideoDriver));
  VideoDevice* device = driver ? driver->GetDevice() : nullptr;
  // The height is the divisor of the aspect ratio, so it must be above 0.
  if (!device || device->GetHeight() <= 0) return nullptr;
  const float aspect = static_cast<float>(device->GetWidth()) / static_cast<float>(device->GetHeight());

  const Matrix4x4 view = WorldOf(cameraNode);
  const float t = std::tan(frame->GetCameraFOV() / 2);
  Vector3 D;
  for (int i = 0; i < 3; ++i) {
    // The camera looks along its negative z axis, and the up axis is subtracted because screen y
    // points down. With a 90 degree field of view and a device of 800 by 400, t is 1 and aspect is
    // 2: x = 1 adds the whole right axis, while y = 1 takes away half the up axis.
    const float value = far * (-view[8 + i] + x * t * view[i] - y * (t / aspect) * view[4 + i]);
    (i == 0 ? D.x : i == 1 ? D.y : D.z) = value;
  }
  // Stops a zero or NaN direction before it is divided by its length.
  if (!(Vector3Length(D) > 0.01f)) return nullptr;
  Vector3Normalize(D);
  const Vector3 eye{view[12], view[13], view[14]}, origin{0, 0, 0};

  float best = kBoxEmpty;
  Element* result = nullptr;
  if (!meshes) return nullptr;
  for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
    auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(meshes->GetCurrent()));
    Animatable* a = InterfaceOf<Animatable>(mesh);
    if (!a || !a->GetEnabled() || !mesh->GetNode()) continue;
    auto* meshFrame = CurrentFrameOf<MeshFrame>(mesh, false);
    FaceSegments segments(meshFrame, kRead);
    if (!segments) continue;
    const bool flat = mesh->GetMeshIs2D();
    Matrix4x4 m = WorldOf(mesh->GetNode());
    if (!flat) {
      // Moves the mesh so that the eye sits at the origin, where the ray starts. 2D meshes skip
      // this, since their corners are compared with the screen point itself.
      m[12] -= eye.x;
      m[13] -= eye.y;
      m[14] -= eye.z;
    }
    for (segments->First(); !segments->IsEnd(); segments->Next()) {
      auto* segment = KindCastAs<FaceSegment>(static_cast<Element*>(segments->GetCurrent()));
      if (!segment || segment->GetWorldSpace()) continue;
      FaceArray* faces = segment->GetFaceArray();
      // Line lists hold no triangles.
      if (!faces || faces->GetArgument() == 2) continue;
      // This changes the scene's own index array, and the new form lasts beyond the pick.
      // ReadTriangles tests the form again, so an array that refused the change is skipped.
      if (faces->GetArgument() != 0) faces->SetArgument(0);
      VertexSegment* vertices;
      {
        VertexSegments list(segment, kRead);
        vertices = KindCastAs<VertexSegment>(list.First());
      }
      SegmentTriangles tris;
      if (!ReadTriangles(segment, vertices, &tris)) continue;
      for (int i = 0; i < tris.triangleCount; ++i) {
        Vector3 c[3];
        if (!tris.Corners(i, c)) continue;
        for (Vector3& p : c) TransformPointInPlace(p, m);
        if (flat) {
          // The corners' y points up, so the screen y is negated.
          if (!Inside2D(x, -y, c)) continue;
          const float depth = (c[0].z + c[1].z + c[2].z) / 3;
          // The mean depth of a 2D triangle competes in the same best as the ray distances of 3D
          // meshes. The smaller value wins, and a tie keeps the earlier mesh.
          if (depth < best) best = depth, result = mesh;
          continue;
        }
        float hit = 0, u = 0, v = 0;
        const int found = tris.twoSided ? RayTriangleIntersect(0, 0, 0, D.x, D.y, D.z, c[0], c[1], c[2], &hit, &u, &v)
                                        : RayTriangleIntersectFront(origin, D, c[0], c[1], c[2], &hit, &u, &v);
        // A hit at or behind the eye has a distance of 0 or less and does not count.
        if (found && hit > 0 && hit < best) best = hit, result = mesh;
      }
    }
  }
  return result;
}

Element* SceneGraphUtilImp::PickByRay(float ox, float oy, float oz, float dx, float dy, float dz,
                                      const char* nodeNamePattern, Iterator* meshes) {
  if (!meshes) return nullptr;
  Ref<StringUtil> strings;
  if (nodeNamePattern) strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  const std::string single = SingleStarWildcard(nodeNamePattern);
  const Vector3 origin{0, 0, 0}, direction{dx, dy, dz};
  float best = kBoxEmpty;
  Element* result = nullptr;
  for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
    auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(meshes->GetCurrent()));
    Animatable* a = InterfaceOf<Animatable>(mesh);
    Node* node = mesh ? mesh->GetNode() : nullptr;
    if (!a || !a->GetEnabled() || !node) continue;
    if (nodeNamePattern && strings) {
      Name* name = InterfaceOf<Name>(node);
      // MatchWildcard returns 0 for a match. A node without a Name interface is not filtered out
      // and can still be hit.
      if (name && strings->MatchWildcard(name->GetName(), single.c_str()) != 0) continue;
    }
    auto* meshFrame = CurrentFrameOf<MeshFrame>(mesh, false);
    FaceSegments segments(meshFrame, kRead);
    Matrix4x4 m = WorldOf(node);
    // Shifts the mesh instead of the ray, so both intersection calls can start from the origin.
    m[12] -= ox;
    m[13] -= oy;
    m[14] -= oz;
    Each(segments.get(), [&](Element* e) {
      auto* segment = KindCastAs<FaceSegment>(e);
      if (!segment) return;
      VertexSegment* vertices;
      {
        VertexSegments list(segment, kRead);
        // Only a face segment with exactly one vertex segment is tested. Strips are passed over
        // below rather than converted as in PickAtScreenPoint, so this pick leaves the index
        // arrays as they are.
        if (list.Count() != 1) return;
        vertices = KindCastAs<VertexSegment>(list.First());
      }
      SegmentTriangles tris;
      if (!ReadTriangles(segment, vertices, &tris)) return;
      for (int i = 0; i < tris.triangleCount; ++i) {
        Vector3 c[3];
        if (!tris.Corners(i, c)) continue;
        for (Vector3& p : c) TransformPointInPlace(p, m);
        float hit = 0, u = 0, v = 0;
        const int found = tris.twoSided ? RayTriangleIntersect(0, 0, 0, dx, dy, dz, c[0], c[1], c[2], &hit, &u, &v)
                                        : RayTriangleIntersectFront(origin, direction, c[0], c[1], c[2], &hit, &u, &v);
        if (!found) continue;
        const float score = std::max({hit, u, v});
        if (score < best) best = score, result = mesh;
      }
    });
  }
  return result;
}

// Measures into a local box and then merges it into the caller's. No node matrix is applied here,
// and the result is 0 even for null arguments.
int SceneGraphUtilImp::GetMeshBoundingBox(Mesh* mesh, float* box) {
  if (!mesh || !box) return 0;
  float local[6];
  EmptyBox(local);
  EachMeshPosition(mesh, [&](const Vector3& p) { GrowBox(local, p); });
  MergeBox(box, local);
  return 0;
}

void SceneGraphUtilImp::GetNodeBoundingBox(Node* node, float* box, bool visibleOnly) {
  if (!node || !box) return;
  EachNodeOfTree(node, [&](Node* next) {
    Animatable* a = InterfaceOf<Animatable>(next);
    // Leaves out the meshes of this node only; the return does not end the walk over the tree.
    if (visibleOnly && !(a && a->GetVisible() && a->GetEnabled())) return;
    NodeElements elements(next, kRead);
    Each(elements.get(), [&](Element* e) {
      if (auto* mesh = KindCastAs<Mesh>(e)) GetMeshBoundingBox(mesh, box);
    });
  });
}

// Applies the one given matrix to the points of all nodes visited, and a null matrix leaves them
// unchanged; the nodes' own matrices are not read here. Hidden or disabled nodes are left out,
// with no switch for it as in GetNodeBoundingBox.
void SceneGraphUtilImp::GetWorldBoundingBox(Node* node, float* box, const float* matrix) {
  if (!node || !box) return;
  Matrix4x4 extra;
  if (matrix)
    std::memcpy(extra.m, matrix, sizeof(extra.m));
  else
    MatrixIdentity(extra);
  EachNodeOfTree(node, [&](Node* next) {
    Animatable* a = InterfaceOf<Animatable>(next);
    if (!(a && a->GetVisible() && a->GetEnabled())) return;
    NodeElements elements(next, kRead);
    Each(elements.get(), [&](Element* e) {
      if (auto* mesh = KindCastAs<Mesh>(e))
        EachMeshPosition(mesh, [&](const Vector3& p) {
          Vector3 q;
          TransformPoint(q, p, extra);
          GrowBox(box, q);
        });
    });
  });
}

// Measures only the first face segment, and hands the mesh's node to GeometryUtil with it. A
// result of 1 means that helper could not be made; a missing mesh, segment or box returns 0 and
// changes nothing.
int SceneGraphUtilImp::GetFrameBoundingBox(Mesh* mesh, float* box) {
  Ref<GeometryUtil> geometry(KindCastAs<GeometryUtil>(mCore->Create(Kind::GeometryUtil, 0)));
  if (!geometry) return 1;
  FaceSegment* segment = mesh ? FirstFaceSegment(mesh, kRead) : nullptr;
  if (segment && box) {
    float measured[6];
    EmptyBox(measured);
    geometry->GetBoundingBox(measured, segment, mesh->GetNode());
    MergeBox(box, measured);
  }
  return 0;
}

// Reads the first face segment of the first frame. Either output pointer may be null, and with
// several vertex segments the position count of the last one that has positions stands.
bool SceneGraphUtilImp::GetMeshSize(Mesh* mesh, int* positions, int* indices) {
  if (!mesh) return false;
  Frames frames(mesh, kEdit);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kEdit);
  auto* segment = KindCastAs<FaceSegment>(segments.First());
  VertexSegments vertices(segment, kEdit);
  bool answer = false;
  Each(vertices.get(), [&](Element* e) {
    auto* vs = KindCastAs<VertexSegment>(e);
    PositionArray* p = vs ? vs->GetPositionArray() : nullptr;
    if (p && InterfaceOf<Array>(p)) {
      if (positions) *positions = p->GetCount();
      answer = true;
    }
    FaceArray* faces = segment->GetFaceArray();
    if (faces && InterfaceOf<Array>(faces)) {
      if (indices) *indices = faces->GetCount();
    } else if (!faces) {
      // Without a face array the answer is false, although *positions may already have been
      // written.
      answer = false;
    }
  });
  return answer;
}

// The index counts the face segments of the first frame only.
Material* SceneGraphUtilImp::GetFaceSegmentMaterial(int index, Mesh* mesh) {
  if (!mesh) return nullptr;
  Frames frames(mesh, kRead);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kRead);
  auto* segment = KindCastAs<FaceSegment>(segments.At(index));
  return segment ? segment->GetMaterial() : nullptr;
}

}  // namespace MRV2
