/*
 * Declares the service object behind the SceneGraphUtil interface, which builds, measures, picks
 * and textures scene elements. The Core passed to the constructor makes those elements and tells
 * which scene is current. The class adds no fields of its own, so its results live in the scene,
 * in the elements passed in or in the caller's buffers. Several calls take no scene and work on
 * the one registered with the Core, so that scene has to be registered before them. The private
 * helpers are declared here because source files for different areas share this one class.
 */
#pragma once

#include "core/AtomicRefCount.h"
#include "interfaces/SceneGraphUtil.h"

namespace MRV2 {

// Forward declarations are enough, because this header uses these types only through pointers.
class FaceArray;
class PositionArray;
class SceneGraph;
class TextBitmap;

/// Every scene of a core acquires it, also scenes loaded on a download
/// worker: its count is atomic.
class SceneGraphUtilImp final : public SharedElementBase<SceneGraphUtil> {
public:
  explicit SceneGraphUtilImp(Core* core) : SharedElementBase(core) {}

  /// Unregisters the object when it is the Core's instance, then deletes it.
  int Destroy() override;
  // The same kind names the Core slot that Destroy clears.
  int GetKind() override { return Kind::SceneGraphUtil; }

  int MakeDoubleSided(Mesh* mesh) override;
  // x and y run from -1 to 1 with y pointing down, and values outside that range give null. The
  // iterator supplies the candidate meshes and is moved by the search.
  Element* PickAtScreenPoint(float x, float y, Iterator* meshes) override;
  // The pattern is compared with the names of the meshes' nodes, and a null pattern lets them all
  // through. The origin and direction are in world coordinates.
  Element* PickByRay(float ox, float oy, float oz, float dx, float dy, float dz, const char* nodeNamePattern,
                     Iterator* meshes) override;
  Node* CreateNode(SceneGraph* scene, const char* name, Node* parent, float x, float y, float z, float stepX,
                   float stepY, float stepZ, int frameCount) override;
  Viewport* CreateViewport(Node* node) override;
  Viewport* CreateViewportBlueGrey(Node* node) override;
  Viewport* CreateViewportBlue(Node* node) override;
  Camera* CreateCamera(Node* node, Node* target, float fieldOfView) override;
  Light* CreateLight(Node* node, float attenuation0, float attenuation1, float attenuation2) override;
  Texture* CreateTexture(TextureFragment* fragment, const char* path) override;
  void GenerateSphere(Node* node, float radius, int rings, unsigned diffuseColour) override;
  Mesh* GenerateSkySphere(Node* node, float radius, int rings, const char* bitmapPath, int mapping) override;
  void AppendGridQuad(SceneGraph* scene, Node* node, float p0x, float p0y, float p0z, float p1x, float p1y,
                      float p1z, float vx, float vy, float vz, float wx, float wy, float wz,
                      float cellSize) override;
  Material* GetFaceSegmentMaterial(int index, Mesh* mesh) override;
  Material* ApplyMaterialPreset(int preset, Mesh* mesh) override;
  void SetRotation(Node* node, float x, float y, float z) override;
  void ResetMatrices(Node* node) override;
  void LookAt(Node* node, float x, float y, float z) override;
  Texture* CreateTextTexture(TextureFragment* fragment, int* width, int* height, const char* text, int fontHeight,
                             int antialias) override;
  void SetMeshText(Mesh* mesh, int* width, int* height, const char* text, int fontHeight, int antialias) override;
  // A box is six floats: minimum and maximum for x, then for y, then for z. The bounding box calls
  // grow the box they are given instead of overwriting it, so the caller must start with an empty
  // box or with an extent to be enlarged.
  int GetFrameBoundingBox(Mesh* mesh, float* box) override;
  int GenerateUVs(Mesh* mesh, const float* box, int axisU, int axisV) override;
  int SetUVScaleMatrix(Mesh* mesh, const float* box, int axisU, int axisV, float sizeU, float sizeV) override;
  int GetMeshBoundingBox(Mesh* mesh, float* box) override;
  void GetNodeBoundingBox(Node* node, float* box, bool visibleOnly) override;
  void GetWorldBoundingBox(Node* node, float* box, const float* matrix) override;
  void RemoveNodeMeshes(Node* node) override;
  Mesh* GenerateBox(Node* node, const float* box) override;
  Mesh* GeneratePyramid(Node* node, float angle, float length) override;
  Mesh* FindMesh(Node* node) override;
  MeshFrame* GetOrCreateMeshFrame(Mesh* mesh) override;
  FaceSegment* GetOrCreateFaceSegment(MeshFrame* frame) override;
  VertexSegment* GetOrCreateVertexSegment(FaceSegment* segment) override;
  TextureFragment* GetOrCreateTextureFragment(FaceSegment* segment) override;
  PositionArray* GetOrCreatePositionArray(VertexSegment* segment) override;
  NormalArray* GetOrCreateNormalArray(VertexSegment* segment) override;
  ColorArray* GetOrCreateColorArray(FaceSegment* segment) override;
  UVArray* GetOrCreateUVArray(TextureFragment* fragment) override;
  Texture* GetOrCreateTexture(TextureFragment* fragment) override;
  Bitmap* GetOrCreateBitmap(Texture* texture) override;
  bool GetMeshSize(Mesh* mesh, int* positions, int* indices) override;
  Node* CreateTextBillboard(SceneGraph* scene, const char* name, const char* text, Node* parent, int fontHeight,
                            int antialias, unsigned backgroundColour, unsigned textColour, float scale) override;
  Material* CreateColorMaterial(float r, float g, float b, float ambientFactor, float diffuseFactor,
                                float emissiveFactor, float specularFactor, float power) override;
  Node* CreateNumberBillboard(SceneGraph* scene, int number, float x, float y, float z, float scale,
                              unsigned colour) override;
  Node* CreatePolygonMesh(SceneGraph* scene, const char* name, Element* outline, bool flip, int option) override;
  void UpdateSceneBitmaps(SceneGraph* scene, int mode) override;
  void CollectSceneBitmaps(SceneGraph* scene) override;
  void BakeVertexColors(Mesh* mesh) override;
  void MakeUniqueName(String* name) override;
  void UpdateMipMapFlags(SceneGraph* scene) override;
  void ResetSceneColors() override;
  int ClearBitmap(Bitmap* bitmap) override;

private:
  /// What a new mesh's arrays are filled with.
  struct MeshArrays {
    // None of the four is null, and none is attached to the mesh yet, while the fill callback of
    // BuildMesh runs.
    PositionArray* positions;
    NormalArray* normals;
    FaceArray* faces;
    Material* material;
  };
  // The body stands in SceneGraphUtilPrimitives.cpp, so calls belong in that file. A faceForm of 0
  // means separate triangles and 1 a strip. The fill callback runs once, or not at all when one of
  // the arrays cannot be made.
  template <class Fill>
  Mesh* BuildMesh(Node* node, int faceForm, Fill fill, FaceSegment** segmentOut);
  // Reads nine floats per triangle from corners, three for each corner in turn.
  Mesh* BuildTriangles(Node* node, const float* corners, int triangleCount);
  Viewport* MakeViewport(Node* node, unsigned minLight, unsigned background);
  SceneGraph* CurrentScene();
  /// Draws text into a new bitmap of the smallest powers of two that hold
  /// it; the measured size in *w, *h (0 x 0 when it cannot be measured).
  Bitmap* RenderText(TextBitmap* text, int* w, int* h, int* sideW, int* sideH);
};

}  // namespace MRV2
