// SceneGraphUtilImp: primitive meshes (boxes, pyramids, spheres, sky spheres,
// grid quads, polygon meshes) and their texture coordinates.
#include "script/SceneGraphUtilImp.h"

#include "script/SceneGraphUtilHelpers.h"

namespace MRV2 {

using namespace SceneGraphUtilParts;

// ---------------------------------------------------------------------------
// Primitive meshes

template <class Fill>
Mesh* SceneGraphUtilImp::BuildMesh(Node* node, int faceForm, Fill fill, FaceSegment** segmentOut) {
  // Opens the scene's mesh list first, so that nothing is created when there is no scene to take
  // it. The parts are then made from the mesh down and joined from the vertices up. A part that
  // cannot be made leaves the mesh incomplete, but the mesh is still added and returned, so a
  // result that is not null does not prove that there is geometry.
  if (segmentOut) *segmentOut = nullptr;
  SceneList meshes(CurrentScene(), Kind::Mesh, kEdit);
  if (!meshes) return nullptr;
  auto* mesh = KindCastAs<Mesh>(mCore->Create(Kind::Mesh, 0));
  if (!mesh) return nullptr;
  mesh->SetNode(node);
  auto* frame = KindCastAs<MeshFrame>(mCore->Create(Kind::MeshFrame, 0));
  auto* segment = frame ? KindCastAs<FaceSegment>(mCore->Create(Kind::FaceSegment, 0)) : nullptr;
  auto* vertices = segment ? KindCastAs<VertexSegment>(mCore->Create(Kind::VertexSegment, 0)) : nullptr;
  if (vertices) {
    Element* parts[4] = {mCore->Create(Kind::PositionArray, 0), mCore->Create(Kind::NormalArray, 0),
                         mCore->Create(Kind::FaceArray, faceForm), mCore->Create(Kind::Material, 0)};
    MeshArrays arrays{KindCastAs<PositionArray>(parts[0]), KindCastAs<NormalArray>(parts[1]),
                      KindCastAs<FaceArray>(parts[2]), KindCastAs<Material>(parts[3])};
    // All four or none: a vertex segment with only some of its arrays would be of no use, so one
    // failure releases the others and the vertex segment too.
    if (arrays.positions && arrays.normals && arrays.faces && arrays.material) {
      // The arrays are filled before they are attached, so nothing in the scene sees them half
      // written.
      fill(arrays);
      vertices->SetNode(mesh->GetNode());
      vertices->SetPositionArray(arrays.positions);
      vertices->SetNormalArray(arrays.normals);
      segment->SetFaceArray(arrays.faces);
      segment->SetMaterial(arrays.material);
      VertexSegments list(segment, kEdit);
      if (list) list->Append(vertices);
      // A new part starts without a holder. Either its parent's list takes it, or it is released
      // here; the segment and the frame below follow the same rule.
      if (!list) ReleaseAndClear(vertices);
    } else {
      for (Element*& part : parts) mCore->ReleaseElement(&part);
      ReleaseAndClear(vertices);
    }
  }
  if (segment) {
    FaceSegments list(frame, kEdit);
    if (list) list->Append(segment);
    // Handed out only once the frame's list has taken it; otherwise the caller keeps the null set
    // at the start.
    if (segmentOut && list) *segmentOut = segment;
    if (!list) ReleaseAndClear(segment);
  }
  if (frame) {
    Frames list(mesh, kEdit);
    if (list) list->Append(frame);
    if (!list) ReleaseAndClear(frame);
  }
  meshes->Append(mesh);
  return mesh;
}

// Each triangle gets three vertices of its own and one shared normal, so edges stay sharp: the 12
// triangles of a box make 36 vertices. Indices are 16 bits wide, which limits triangleCount to
// 21845.
Mesh* SceneGraphUtilImp::BuildTriangles(Node* node, const float* corners, int triangleCount) {
  return BuildMesh(
      node, 0,
      [&](MeshArrays& a) {
        for (int t = 0; t < triangleCount; ++t) {
          Vector3 tri[3];
          for (int k = 0; k < 3; ++k) tri[k] = VertexAt(corners, 3 * t + k);
          Vector3 normal;
          TriangleNormal(normal, tri);
          Vector3Normalize(normal);
          for (int k = 0; k < 3; ++k) {
            a.positions->AppendValue(tri[k].x, tri[k].y, tri[k].z);
            a.normals->AppendValue(normal.x, normal.y, normal.z);
            a.faces->AppendValue(static_cast<uint16_t>(3 * t + k));
          }
        }
        a.material->SetMaterialAmbientColor(0xFF888888);
        a.material->SetMaterialDiffuseColor(0xFFFFFFFF);
        a.material->SetMaterialEmissiveColor(0xFF050505);
        a.material->SetMaterialSpecularColor(0xFFFFFFFF);
        a.material->SetMaterialPower(11.31f);
        a.material->SetSpecularEnabled(true);
      },
      nullptr);
}

// The old meshes go even when box is null, so a null box clears the node and returns null.
Mesh* SceneGraphUtilImp::GenerateBox(Node* node, const float* box) {
  RemoveNodeMeshes(node);
  if (!box) return nullptr;
  const float x[2] = {box[0], box[1]}, y[2] = {box[2], box[3]}, z[2] = {box[4], box[5]};
  // Corners by (x, y, z) bits, two triangles per side.
  static constexpr unsigned char kCorners[12][3][3] = {
      {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}},  // z minimum
      {{0, 1, 1}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 1}, {1, 0, 1}, {1, 1, 1}},  // z maximum
      {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}}, {{1, 0, 1}, {1, 1, 0}, {1, 1, 1}},  // x maximum
      {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 1, 1}, {1, 1, 0}, {0, 1, 0}},  // y maximum
      {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}, {0, 0, 0}},  // y minimum
      {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}},  // x minimum
  };
  float corners[12 * 9];
  for (int t = 0; t < 12; ++t)
    for (int k = 0; k < 3; ++k) {
      // Each table bit picks the minimum or the maximum of its axis. For t = 0 and k = 1 the bits
      // 1, 1, 0 give the corner (box[1], box[3], box[4]).
      corners[9 * t + 3 * k] = x[kCorners[t][k][0]];
      corners[9 * t + 3 * k + 1] = y[kCorners[t][k][1]];
      corners[9 * t + 3 * k + 2] = z[kCorners[t][k][2]];
    }
  return BuildTriangles(node, corners, 12);
}

// The tip sits at the origin and the base lies at z = -h. The angle, in degrees, is taken between
// the axis and the middle line of a side, and length is measured along that line: 30 and 2 give r
// = 1 and h of about 1.73, so a base of 2 by 2.
Mesh* SceneGraphUtilImp::GeneratePyramid(Node* node, float angle, float length) {
  // At 90 degrees the height is about 0 and the shape is flat; a larger angle would lift the base
  // above the tip.
  angle = std::min(angle, 90.0f);
  RemoveNodeMeshes(node);
  const double a = angle * kPi / 180.0;
  const float r = static_cast<float>(length * std::sin(a)), h = static_cast<float>(length * std::cos(a));
  const float T[3] = {0, 0, 0}, K1[3] = {r, r, -h}, K2[3] = {r, -r, -h}, K3[3] = {-r, -r, -h}, K4[3] = {-r, r, -h};
  // Four sides that meet in T, then two triangles for the base: 18 corners, three per triangle.
  const float* order[18] = {K1, T, K2, K2, T, K3, K3, T, K4, K4, T, K1, K3, K1, K2, K4, K1, K3};
  float corners[18 * 3];
  for (int i = 0; i < 18; ++i) std::memcpy(corners + 3 * i, order[i], 3 * sizeof(float));
  return BuildTriangles(node, corners, 6);
}

// Vertices 0 and 1 are the poles at -radius and +radius on z, and n rings of 2n vertices follow.
// The limit of 181 gives 65524 vertices, while 182 would give 66250. Meshes already on the node
// stay, unlike in GenerateBox.
void SceneGraphUtilImp::GenerateSphere(Node* node, float radius, int rings, unsigned diffuseColour) {
  if (!node) return;
  // 2 + 2n^2 vertices must fit the 16-bit indices.
  const int n = std::clamp(rings, 2, 181);
  BuildMesh(
      node, 1,
      [&](MeshArrays& a) {
        a.positions->AppendValue(0, 0, -radius);
        a.normals->AppendValue(0, 0, -1);
        a.positions->AppendValue(0, 0, radius);
        a.normals->AppendValue(0, 0, 1);
        // Ring k starts at vertex 2 + (k - 1) * 2n, which the index code below relies on. Dividing
        // by n + 1 keeps the rings off the poles: for n = 2 they lie at 60 and 120 degrees.
        for (int k = 1; k <= n; ++k) {
          const double phi = k * kPi / (n + 1);
          for (int i = 0; i < 2 * n; ++i) {
            const double theta = i * kPi / n;
            Vector3 p{static_cast<float>(-radius * std::sin(theta) * std::sin(phi)),
                      static_cast<float>(-radius * std::cos(theta) * std::sin(phi)),
                      static_cast<float>(-radius * std::cos(phi))};
            a.positions->AppendValue(p.x, p.y, p.z);
            Vector3Normalize(p);
            a.normals->AppendValue(p.x, p.y, p.z);
          }
        }
        auto put = [&](int index) { a.faces->AppendValue(static_cast<uint16_t>(index)); };
        const int ring = 2 * n;
        // The strip 0, 2, 0, 3, 0, 4 makes a fan round the first pole, since every other triangle
        // repeats 0 and has no area. The closing triangle comes from the band that follows, whose
        // first index is 2.
        for (int i = 0; i < ring; ++i) {
          put(0);
          put(2 + i);
        }
        for (int k = 1; k < n; ++k) {
          const int first = 2 + (k - 1) * ring, upper = first + ring;
          // With f for this ring and u for the next, a cell gives f0 u0 f1 u0 f1 u0. The strip
          // draws (f0, u0, f1), then triangles without area, and the next cell's f1 u1 adds (u0,
          // f1, u1). Six indices are an even number, so the winding starts alike in each cell.
          for (int i = 0; i < ring; ++i) {
            const int next = i == ring - 1 ? first : first + i + 1;
            put(first + i);
            put(upper + i);
            put(next);
            put(upper + i);
            put(next);
            // The last cell has no follower in its ring, so it ends on the ring's first vertex and
            // closes the seam itself.
            put(i == ring - 1 ? upper : upper + i);
          }
        }
        const int last = 2 + (n - 1) * ring;
        // The fan of the second pole starts one vertex on, because the bands have just ended on
        // last; its final pair comes back to that vertex.
        for (int i = 0; i < ring; ++i) {
          put(i == ring - 1 ? last : last + i + 1);
          put(1);
        }
        a.material->SetMaterialDiffuseColor(diffuseColour);
        a.material->SetMaterialSpecularColor(0xFF202020);
        a.material->SetMaterialPower(10);
        a.material->SetSpecularEnabled(true);
      },
      nullptr);
}

// Returns the mesh even when the texture or its bitmap cannot be made. With rings at 0 or below
// the mesh has no vertices, and with 1 it has a single ring and no faces.
Mesh* SceneGraphUtilImp::GenerateSkySphere(Node* node, float radius, int rings, const char* bitmapPath,
                                           int mapping) {
  // a rings of 2a + 1 vertices must fit the 16-bit indices.
  const int a = std::clamp(rings, 0, 180);
  UVArray* uvs = nullptr;
  FaceSegment* segment = nullptr;
  Mesh* mesh = BuildMesh(
      node, 1,
      [&](MeshArrays& arrays) {
        uvs = KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0));
        for (int i = 0; i < a; ++i) {
          // A single ring stands at the top.
          const double phi = a > 1 ? i * kPi / (a - 1) : 0.0;
          // Each ring has one vertex more than it has cells. The last one lies where the first
          // does but carries u = 1 instead of 0, so the picture does not run backwards across the
          // seam.
          for (int j = 0; j <= 2 * a; ++j) {
            const double theta = j * kPi / a;
            Vector3 p{static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                      static_cast<float>(radius * std::cos(theta) * std::sin(phi)),
                      static_cast<float>(radius * std::cos(phi))};
            arrays.positions->AppendValue(p.x, p.y, p.z);
            Vector3Normalize(p);
            arrays.normals->AppendValue(p.x, p.y, p.z);
            const float u = static_cast<float>(theta / (2 * kPi));
            double v = phi / kPi;
            // Mapping 2 stretches v: the first 58 percent of the way from pole to pole takes 98.2
            // percent of the picture, and the rest takes only the part from 0.982 to about 0.995.
            // A v of 0.29 becomes about 0.491.
            if (mapping == 2)
              v = v <= 0.58 ? v * 1.6931034983302993 : (v - 0.58) * 1.7241379806459602 * 0.018 + 0.9820000007748604;
            float vf = static_cast<float>(v);
            // Keeps rounding from leaving the last ring just short of the picture's edge.
            if (vf > 0.999f) vf = 1.0f;
            if (uvs) uvs->AppendValue(u, vf);
          }
        }
        const int width = 2 * a + 1;
        for (int r = 0; r + 1 < a; ++r) {
          const int c = r * width, e = c + width;
          for (int g = 0; g < 2 * a; ++g) {
            // The same six-index strip cell as in GenerateSphere. No wrap to the ring's start is
            // needed, because each ring has its own seam vertex; the last cell just ends one
            // vertex further on.
            for (int index : {c + g, e + g, c + g + 1, e + g, c + g + 1, g == 2 * a - 1 ? e + g + 1 : e + g})
              arrays.faces->AppendValue(static_cast<uint16_t>(index));
          }
        }
        arrays.material->SetMaterialDiffuseColor(0xFFFFFFFF);
        arrays.material->SetMaterialEmissiveColor(0xFFFFFFFF);
        arrays.material->SetMaterialTwoSided(false);
      },
      &segment);
  // The texture layer joins the segment after its vertices.
  auto* fragment = segment ? KindCastAs<TextureFragment>(mCore->Create(Kind::TextureFragment, 0)) : nullptr;
  if (fragment) {
    fragment->SetUVArray(uvs);
    // The fragment has the array now, so it must not be released at the end. Without a fragment
    // uvs stays set and is released there.
    uvs = nullptr;
    if (auto* texture = KindCastAs<Texture>(mCore->Create(Kind::Texture, 0))) {
      {
        Frames frames(texture, kEdit);
        auto* bitmap = frames ? KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0)) : nullptr;
        if (bitmap) {
          bitmap->SetFilePath(bitmapPath);
          bitmap->SetBitmapCompression(0.03f);
          bitmap->Load(nullptr);
          frames->Append(bitmap);
        }
      }
      texture->SetTextureFlag(true);
      fragment->SetTexture(texture);
    }
    Fragments fragments(segment, kEdit);
    if (fragments) fragments->Append(fragment);
    if (!fragments) ReleaseAndClear(fragment);
  }
  if (uvs) ReleaseAndClear(uvs);
  return mesh;
}

// Spans a grid between the edge from p0 to p1 and the side vectors v at p0 and w at p1. It adds to
// the node's first mesh, so repeated calls grow one mesh instead of making many.
void SceneGraphUtilImp::AppendGridQuad(SceneGraph* scene, Node* node, float p0x, float p0y, float p0z, float p1x,
                                       float p1y, float p1z, float vx, float vy, float vz, float wx, float wy,
                                       float wz, float cellSize) {
  const Vector3 p0{p0x, p0y, p0z}, v{vx, vy, vz}, w{wx, wy, wz};
  Vector3 d;
  Vector3Subtract(d, Vector3{p1x, p1y, p1z}, p0);
  // A column count of 0 means that there is nothing to draw. Otherwise columns and rows must each
  // be at least 2, since columns - 1 and rows - 1 are divisors below.
  const GridQuadSize grid = GridQuadCells(Vector3Length(d), Vector3Length(v), Vector3Length(w), cellSize);
  if (!node || grid.columns == 0) return;
  const int columns = grid.columns, rows = grid.rows;
  // A quad whose normal or far corners are not finite (sides too long for
  // floats) would put NaN into the mesh: it is dropped.
  Vector3 n;
  // One normal serves the whole quad. It is taken from v and the edge d alone, so w has no part in
  // it even when the quad is twisted.
  Vector3Cross(n, v, d);
  Vector3Normalize(n);
  const Vector3 far0{p0.x + v.x, p0.y + v.y, p0.z + v.z}, far1{p1x + w.x, p1y + w.y, p1z + w.z};
  for (const Vector3& q : {n, far0, far1})
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;

  Mesh* mesh = nullptr;
  {
    NodeElements elements(node, kEdit);
    Each(elements.get(), [&](Element* e) {
      if (!mesh) mesh = KindCastAs<Mesh>(e);
    });
  }
  if (!mesh) {
    SceneList meshes(scene, Kind::Mesh, kEdit);
    if (!meshes) return;
    mesh = KindCastAs<Mesh>(mCore->Create(Kind::Mesh, 0));
    if (!mesh) return;
    // A new mesh goes into the scene passed in, not into the current one as in BuildMesh.
    meshes->Append(mesh);
  }
  mesh->SetNode(node);
  FaceSegment* segment = GetOrCreateFaceSegment(GetOrCreateMeshFrame(mesh));
  VertexSegment* vertices = GetOrCreateVertexSegment(segment);
  if (!vertices) return;
  vertices->SetNode(mesh->GetNode());
  PositionArray* positions = GetOrCreatePositionArray(vertices);
  NormalArray* normals = GetOrCreateNormalArray(vertices);
  if (!positions || !normals || !Editable(positions) || !Editable(normals)) return;
  // The vertices already there push the new ones back by this much, so the new indices have to
  // start from it. It is read before anything is appended.
  const int base = positions->GetCount();
  // A quad that would take the segment past 16-bit indices is not added.
  if (base + columns * rows > kMaxSegmentVertices) return;
  auto* faces = segment->GetFaceArray();
  if (!faces) {
    faces = KindCastAs<FaceArray>(mCore->Create(Kind::FaceArray, 0));
    if (!faces) return;
    segment->SetFaceArray(faces);
  }
  // The indices below are triples, so the face array must be in list form. The form is read back
  // because the array may refuse the change, and then nothing is appended.
  faces->SetArgument(0);
  if (faces->GetArgument() != 0 || !Editable(faces)) return;

  for (int s = 0; s < columns; ++s) {
    const float ts = static_cast<float>(s) / static_cast<float>(columns - 1);
    for (int r = 0; r < rows; ++r) {
      const float tr = static_cast<float>(r) / static_cast<float>(rows - 1);
      // The side vector slides from v to w along the edge. At ts = 1 and tr = 1 the point is p0 +
      // d + w, which is the corner p1 + w checked above.
      const float side[3] = {v.x + (w.x - v.x) * ts, v.y + (w.y - v.y) * ts, v.z + (w.z - v.z) * ts};
      positions->AppendValue(p0.x + d.x * ts + side[0] * tr, p0.y + d.y * ts + side[1] * tr,
                             p0.z + d.z * ts + side[2] * tr);
      normals->AppendValue(n.x, n.y, n.z);
    }
  }
  vertices->SetPositionArray(positions);
  vertices->SetNormalArray(normals);
  // Vertices were stored column by column, so a step in s skips a whole column. With base 4 and 2
  // rows, at(1, 1) is 4 + 2 + 1 = 7.
  auto at = [&](int s, int r) { return static_cast<uint16_t>(base + rows * s + r); };
  // Two triangles per cell, so 3 columns and 2 rows give 2 cells and 12 indices. The faces come
  // after the positions, so an index never points past them.
  for (int s = 0; s + 1 < columns; ++s)
    for (int r = 0; r + 1 < rows; ++r)
      for (uint16_t index : {at(s, r), at(s, r + 1), at(s + 1, r), at(s + 1, r), at(s, r + 1), at(s + 1, r + 1)})
        faces->AppendValue(index);
}

// The node gets a single unturned frame at the origin, under the scene root. Once it exists it is
// returned whatever fails later, so the caller may receive a node without a mesh or without faces.
Node* SceneGraphUtilImp::CreatePolygonMesh(SceneGraph* scene, const char* name, Element* outline, bool flip,
                                           int option) {
  Node* node = CreateNode(scene, name, nullptr, 0, 0, 0, 0, 0, 0, 1);
  if (!node) return nullptr;
  SceneList meshes(scene, Kind::Mesh, kEdit);
  if (!meshes) return node;
  auto* mesh = KindCastAs<Mesh>(mCore->Create(Kind::Mesh, 0));
  if (!mesh) return node;
  mesh->SetNode(node);
  meshes->Append(mesh);
  FaceSegment* segment = GetOrCreateFaceSegment(GetOrCreateMeshFrame(mesh));
  VertexSegment* vertices = GetOrCreateVertexSegment(segment);
  if (!vertices) return node;
  vertices->SetNode(mesh->GetNode());
  auto* faces = KindCastAs<FaceArray>(mCore->Create(Kind::FaceArray, 0));
  segment->SetFaceArray(faces);
  Ref<BPolygonizer> polygonizer(KindCastAs<BPolygonizer>(mCore->Create(Kind::BPolygonizer, 0)));
  auto* positions = KindCastAs<PositionArray>(mCore->Create(Kind::PositionArray, 0));
  auto* outlines = KindCastAs<ElementContainer>(outline);
  // Without all four of these the arrays stay empty, and the mesh is kept without geometry.
  if (polygonizer && positions && faces && outlines)
    polygonizer->TriangulateOutlines(outlines, positions, faces, flip, option);
  vertices->SetPositionArray(positions);
  if (positions && positions->GetCount() > 0) {
    if (auto* normals = KindCastAs<NormalArray>(mCore->Create(Kind::NormalArray, 0))) {
      // The outlines lie flat, so one direction along z serves for every position, and flip turns
      // it round together with the faces.
      const float z = flip ? -1.0f : 1.0f;
      for (int i = positions->GetCount(); i > 0; --i) normals->AppendValue(0, 0, z);
      vertices->SetNormalArray(normals);
    }
  }
  return node;
}

// Projects the positions onto two axes of the box, as one flat mapping. Only a null mesh returns
// 1; a missing box, an unknown axis or a mesh without positions returns 0 and changes nothing.
int SceneGraphUtilImp::GenerateUVs(Mesh* mesh, const float* box, int axisU, int axisV) {
  if (!mesh) return 1;
  if (!InterfaceOf<Animatable>(mesh) || !box) return 0;
  int iu = 0, iv = 0;
  float su = 1, sv = 1;
  if (!AxisOf(axisU, &iu, &su) || !AxisOf(axisV, &iv, &sv)) return 0;
  Frames frames(mesh, kEdit);
  auto* segment = [&]() {
    FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kEdit);
    return KindCastAs<FaceSegment>(segments.First());
  }();
  PositionArray* positions = nullptr;
  {
    VertexSegments vertices(segment, kEdit);
    auto* vs = KindCastAs<VertexSegment>(vertices.First());
    positions = vs ? vs->GetPositionArray() : nullptr;
  }
  if (!positions) return 0;
  // AxisOf gives an axis index and a sign. With index 0, a box from 2 to 6 in x and a vertex at x
  // = 3, the coordinate is (3 - 2) / 4 = 0.25, or -0.25 when the sign is -1.
  const float minU = box[2 * iu], rangeU = box[2 * iu + 1] - box[2 * iu];
  const float minV = box[2 * iv], rangeV = box[2 * iv + 1] - box[2 * iv];
  auto* uvs = KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0));
  if (uvs) {
    int count = 0;
    const float* p = PositionsOf(positions, &count);
    // A box without extent along an axis gives that coordinate 0.
    auto coordinate = [](float value, float min, float range, float sign) {
      return range != 0 ? (value - min) / range * sign : 0.0f;
    };
    for (int i = 0; i < count; ++i)
      uvs->AppendValue(coordinate(p[3 * i + iu], minU, rangeU, su), coordinate(p[3 * i + iv], minV, rangeV, sv));
  }
  // Replaces any coordinates the fragment had. When there is no fragment to take the new array, it
  // has no holder and is released.
  if (TextureFragment* fragment = GetOrCreateTextureFragment(segment)) fragment->SetUVArray(uvs);
  else if (uvs) ReleaseAndClear(uvs);
  return 0;
}

int SceneGraphUtilImp::SetUVScaleMatrix(Mesh* mesh, const float* box, int axisU, int axisV, float sizeU,
                                        float sizeV) {
  if (!mesh) return 1;
  if (!InterfaceOf<Animatable>(mesh) || !box) return 0;
  int iu = 0, iv = 0;
  float su = 1, sv = 1;
  if (!AxisOf(axisU, &iu, &su) || !AxisOf(axisV, &iv, &sv)) return 0;
  TextureFragment* fragment = GetOrCreateTextureFragment(FirstFaceSegment(mesh, kEdit));
  if (!fragment) return 0;
  auto* matrix = KindCastAs<Matrix>(mCore->Create(Kind::Matrix, 0));
  if (matrix) {
    Matrix4x4 m;
    MatrixIdentity(m);
    m[0] = (box[2 * iu + 1] - box[2 * iu]) / sizeU;
    m[5] = (box[2 * iv + 1] - box[2 * iv]) / sizeV;
    matrix->SetData(m.m);
  }
  // Runs with null too, so a matrix that could not be made clears the old scale instead of keeping
  // it.
  fragment->SetUVMatrix(matrix);
  return 0;
}

}  // namespace MRV2
