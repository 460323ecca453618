#pragma once

#include "core/Element.h"

namespace MRV2 {

class Bitmap;
class Camera;
class FaceSegment;
class Iterator;
class Light;
class Material;
class Mesh;
class MeshFrame;
class Node;
class NormalArray;
class PositionArray;
class SceneGraph;
class String;
class Texture;
class TextureFragment;
class UVArray;
class ColorArray;
class VertexSegment;
class Viewport;

/// The stateless scene construction and geometry service (kind 110, a
/// per-Core singleton made on first use), shared by the scripts, the
/// building plan and the viewer runtime. Boxes are six floats: min x, max x,
/// min y, max y, min z, max z; an empty box holds 3.4028235e38 in each
/// minimum and -3.4028235e38 in each maximum, and every box query only grows
/// the box it is given. Every operation runs on the engine thread of its
/// Core.
class SceneGraphUtil : public Element {
public:
  static constexpr int kKind = Kind::SceneGraphUtil;

  /// Doubles every single-segment face segment with reversed faces.
  virtual int MakeDoubleSided(Mesh* mesh) = 0;
  /// The nearest of the meshes hit by the ray through the current camera at
  /// the normalised screen point (-1..1), or null.
  virtual Element* PickAtScreenPoint(float x, float y, Iterator* meshes) = 0;
  /// The nearest of the meshes hit by the ray, among nodes whose names
  /// match the pattern, or null.
  virtual Element* PickByRay(float ox, float oy, float oz, float dx, float dy, float dz,
                             const char* nodeNamePattern, Iterator* meshes) = 0;
  /// A new node of scene under parent (null: the scene root) with
  /// frameCount matrix frames placed from (x, y, z) by the steps, or null.
  virtual Node* CreateNode(SceneGraph* scene, const char* name, Node* parent, float x, float y, float z,
                           float stepX, float stepY, float stepZ, int frameCount) = 0;
  virtual Viewport* CreateViewport(Node* node) = 0;
  virtual Viewport* CreateViewportBlueGrey(Node* node) = 0;
  virtual Viewport* CreateViewportBlue(Node* node) = 0;
  virtual Camera* CreateCamera(Node* node, Node* target, float fieldOfView) = 0;
  /// A light on node whose one frame has range 1e8 and these attenuation
  /// factors.
  virtual Light* CreateLight(Node* node, float attenuation0, float attenuation1, float attenuation2) = 0;
  virtual Texture* CreateTexture(TextureFragment* fragment, const char* path) = 0;
  virtual void GenerateSphere(Node* node, float radius, int rings, unsigned diffuseColour) = 0;
  virtual Mesh* GenerateSkySphere(Node* node, float radius, int rings, const char* bitmapPath, int mapping) = 0;
  virtual void AppendGridQuad(SceneGraph* scene, Node* node, float p0x, float p0y, float p0z, float p1x,
                              float p1y, float p1z, float vx, float vy, float vz, float wx, float wy, float wz,
                              float cellSize) = 0;
  virtual Material* GetFaceSegmentMaterial(int index, Mesh* mesh) = 0;
  virtual Material* ApplyMaterialPreset(int preset, Mesh* mesh) = 0;
  /// The node's first-frame rotation from Euler angles.
  virtual void SetRotation(Node* node, float x, float y, float z) = 0;
  virtual void ResetMatrices(Node* node) = 0;
  virtual void LookAt(Node* node, float x, float y, float z) = 0;
  /// Renders text into a new texture of the fragment, or null.
  virtual Texture* CreateTextTexture(TextureFragment* fragment, int* width, int* height, const char* text,
                                     int fontHeight, int antialias) = 0;
  virtual void SetMeshText(Mesh* mesh, int* width, int* height, const char* text, int fontHeight,
                           int antialias) = 0;
  virtual int GetFrameBoundingBox(Mesh* mesh, float* box) = 0;
  virtual int GenerateUVs(Mesh* mesh, const float* box, int axisU, int axisV) = 0;
  virtual int SetUVScaleMatrix(Mesh* mesh, const float* box, int axisU, int axisV, float sizeU, float sizeV) = 0;
  virtual int GetMeshBoundingBox(Mesh* mesh, float* box) = 0;
  virtual void GetNodeBoundingBox(Node* node, float* box, bool visibleOnly) = 0;
  virtual void GetWorldBoundingBox(Node* node, float* box, const float* matrix) = 0;
  virtual void RemoveNodeMeshes(Node* node) = 0;
  virtual Mesh* GenerateBox(Node* node, const float* box) = 0;
  virtual Mesh* GeneratePyramid(Node* node, float angle, float length) = 0;
  virtual Mesh* FindMesh(Node* node) = 0;
  /// The first such element of the owner, made and attached when missing;
  /// null when it cannot be made.
  virtual MeshFrame* GetOrCreateMeshFrame(Mesh* mesh) = 0;
  virtual FaceSegment* GetOrCreateFaceSegment(MeshFrame* frame) = 0;
  virtual VertexSegment* GetOrCreateVertexSegment(FaceSegment* segment) = 0;
  virtual TextureFragment* GetOrCreateTextureFragment(FaceSegment* segment) = 0;
  virtual PositionArray* GetOrCreatePositionArray(VertexSegment* segment) = 0;
  virtual NormalArray* GetOrCreateNormalArray(VertexSegment* segment) = 0;
  virtual ColorArray* GetOrCreateColorArray(FaceSegment* segment) = 0;
  virtual UVArray* GetOrCreateUVArray(TextureFragment* fragment) = 0;
  virtual Texture* GetOrCreateTexture(TextureFragment* fragment) = 0;
  virtual Bitmap* GetOrCreateBitmap(Texture* texture) = 0;
  virtual bool GetMeshSize(Mesh* mesh, int* positions, int* indices) = 0;
  virtual Node* CreateTextBillboard(SceneGraph* scene, const char* name, const char* text, Node* parent,
                                    int fontHeight, int antialias, unsigned backgroundColour, unsigned textColour,
                                    float scale) = 0;
  virtual Material* CreateColorMaterial(float r, float g, float b, float ambientFactor, float diffuseFactor,
                                        float emissiveFactor, float specularFactor, float power) = 0;
  virtual Node* CreateNumberBillboard(SceneGraph* scene, int number, float x, float y, float z, float scale,
                                      unsigned colour) = 0;
  virtual Node* CreatePolygonMesh(SceneGraph* scene, const char* name, Element* outline, bool flip,
                                  int option) = 0;
  /// Rebuilds the scene's bitmap list, then mode 0 releases every device
  /// texture and any other mode makes them (external bitmaps excepted).
  virtual void UpdateSceneBitmaps(SceneGraph* scene, int mode) = 0;
  /// Refills the scene's Bitmap list with every bitmap its meshes and
  /// viewport frames reach.
  virtual void CollectSceneBitmaps(SceneGraph* scene) = 0;
  /// The one-time preparation of a mesh before it is first drawn (vertex
  /// colours for meshes drawn unlit).
  virtual void BakeVertexColors(Mesh* mesh) = 0;
  /// Appends the smallest number that makes the text a node name the
  /// current scene does not use yet.
  virtual void MakeUniqueName(String* name) = 0;
  virtual void UpdateMipMapFlags(SceneGraph* scene) = 0;
  virtual void ResetSceneColors() = 0;
  virtual int ClearBitmap(Bitmap* bitmap) = 0;
};

}  // namespace MRV2
