#pragma once

#include <algorithm>
#include <cmath>

#include "core/Element.h"

namespace MRV2 {

/// The grid of vertices AppendGridQuad cuts a quad into.
struct GridQuadSize {
  int columns = 0;
  int rows = 0;
};

/// The grid AppendGridQuad makes for a quad whose side p1 - p0 and whose
/// vectors v and w have these lengths; none (0 by 0) for a quad it leaves
/// out for its sides or its cell size.
inline GridQuadSize GridQuadCells(float lengthD, float lengthV, float lengthW, float cellSize) {
  if (!(lengthV > 0.1f) || !(lengthW > 0.1f) || !(lengthD > 0.1f)) return {};
  if (!(cellSize > 0) || !std::isfinite(cellSize)) return {};
  const double columnsRaw = std::trunc(lengthD / cellSize);
  const int columns = columnsRaw < 2 ? 2 : static_cast<int>(std::min(columnsRaw, 100.0)) + 1;
  const double rowsRaw = std::trunc((lengthV + lengthW) / 2 / cellSize);
  const int rows = (rowsRaw < 2 ? 1 : static_cast<int>(std::min(rowsRaw, 100.0))) + 1;
  return {columns, rows};
}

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

  /// Doubles every face segment of one vertex segment with a reversed copy
  /// of its faces and vertices (normals negated). 0; 1 when a segment's
  /// arrays disagree with its vertex count, would pass 65,536 vertices or
  /// hold more than five texture layers: that segment, and the ones after
  /// it, stay as they were.
  virtual int MakeDoubleSided(Mesh* mesh) = 0;
  /// The nearest of the meshes hit by the ray through the current camera at
  /// the normalised window point (-1..1, y down), or null (also without a
  /// drawing device). Creates nothing: the viewer asks every frame.
  virtual Element* PickAtScreenPoint(float x, float y, Iterator* meshes) = 0;
  /// The mesh with the best score (the largest of distance and barycentric
  /// coordinates) along the ray, among meshes whose node names match the
  /// pattern ('*' runs, caseless; null: all), or null.
  virtual Element* PickByRay(float ox, float oy, float oz, float dx, float dy, float dz,
                             const char* nodeNamePattern, Iterator* meshes) = 0;
  /// A new node of scene under parent (null: the scene root) with frameCount
  /// matrix frames at (x, y, z), each rotated one step further (radians), or
  /// null without the scene's Node list.
  virtual Node* CreateNode(SceneGraph* scene, const char* name, Node* parent, float x, float y, float z,
                           float stepX, float stepY, float stepZ, int frameCount) = 0;
  /// A viewport on node with one full-window frame (white background) in the
  /// Core's scene, or null.
  virtual Viewport* CreateViewport(Node* node) = 0;
  /// As CreateViewport with a light blue background and a grey min light.
  virtual Viewport* CreateViewportBlueGrey(Node* node) = 0;
  /// As CreateViewport with a light blue background.
  virtual Viewport* CreateViewportBlue(Node* node) = 0;
  /// A camera on node aimed at target, with one frame of that field of view
  /// (radians), near clip 8 and the far clip unset; null without the
  /// Core's scene.
  virtual Camera* CreateCamera(Node* node, Node* target, float fieldOfView) = 0;
  /// A white light on node whose one frame has range 1e8 and these
  /// attenuation factors; null without the Core's scene.
  virtual Light* CreateLight(Node* node, float attenuation0, float attenuation1, float attenuation2) = 0;
  /// A texture of the picture at path set on the fragment (a 1 x 1 bitmap
  /// when it cannot be read); null for a null fragment.
  virtual Texture* CreateTexture(TextureFragment* fragment, const char* path) = 0;
  /// A sphere mesh on node of that radius, rings (2-181) and diffuse colour.
  virtual void GenerateSphere(Node* node, float radius, int rings, unsigned diffuseColour) = 0;
  /// A textured sphere seen from inside (rings up to 180; mapping 2 gives
  /// the upper part most of the picture), or null.
  virtual Mesh* GenerateSkySphere(Node* node, float radius, int rings, const char* bitmapPath, int mapping) = 0;
  /// Adds to node's first mesh (made when missing) the quad p0, p0 + v, p1,
  /// p1 + w cut into cells of about cellSize. Quads with a side of 0.1 or
  /// less, a cell size that is not positive and finite, a normal or corner
  /// that is not finite, or more vertices than 16-bit indices reach are not
  /// added.
  virtual void AppendGridQuad(SceneGraph* scene, Node* node, float p0x, float p0y, float p0z, float p1x,
                              float p1y, float p1z, float vx, float vy, float vz, float wx, float wy, float wz,
                              float cellSize) = 0;
  /// The material of the face segment at index in the mesh's first frame,
  /// or null.
  virtual Material* GetFaceSegmentMaterial(int index, Mesh* mesh) = 0;
  /// A new material of preset 0-9 (other numbers: defaults) set on every
  /// face segment of the mesh's first frame; null, with nothing made, when
  /// that frame has no face segment.
  virtual Material* ApplyMaterialPreset(int preset, Mesh* mesh) = 0;
  /// The node's first-frame rotation from Euler angles (radians); the
  /// translation stays.
  virtual void SetRotation(Node* node, float x, float y, float z) = 0;
  /// Every frame matrix of the node becomes the identity.
  virtual void ResetMatrices(Node* node) = 0;
  /// Turns the node's first frame to face the point from its own position.
  virtual void LookAt(Node* node, float x, float y, float z) = 0;
  /// Renders text into a new texture set on the fragment; *width and
  /// *height receive the bitmap size. Null for a null fragment.
  virtual Texture* CreateTextTexture(TextureFragment* fragment, int* width, int* height, const char* text,
                                     int fontHeight, int antialias) = 0;
  /// CreateTextTexture on the first texture layer of the mesh's first face
  /// segment, whose UV matrix (when it has one) then swaps and negates u
  /// and v.
  virtual void SetMeshText(Mesh* mesh, int* width, int* height, const char* text, int fontHeight,
                           int antialias) = 0;
  /// Grows box by the first face segment of the mesh's first frame, in the
  /// mesh node's space. 1 when no geometry utility can be made, else 0.
  virtual int GetFrameBoundingBox(Mesh* mesh, float* box) = 0;
  /// Texture coordinates mapping the box onto 0..1 along two axes (1 x, 2 y,
  /// 3 z, negative reversed) for the mesh's first vertex segment. 1 without
  /// a mesh, else 0; axis 0 changes nothing, a box without extent along an
  /// axis gives 0.
  virtual int GenerateUVs(Mesh* mesh, const float* box, int axisU, int axisV) = 0;
  /// A UV matrix that repeats the texture every sizeU, sizeV units of the
  /// box. 1 without a mesh, else 0.
  virtual int SetUVScaleMatrix(Mesh* mesh, const float* box, int axisU, int axisV, float sizeU, float sizeV) = 0;
  /// Grows box by every vertex of the mesh in world space. 0.
  virtual int GetMeshBoundingBox(Mesh* mesh, float* box) = 0;
  /// Grows box by the meshes of node and its subtree; with visibleOnly, only
  /// meshes of visible and enabled nodes count.
  virtual void GetNodeBoundingBox(Node* node, float* box, bool visibleOnly) = 0;
  /// Grows box by the world positions, taken through matrix, of the meshes
  /// of visible and enabled nodes of the subtree.
  virtual void GetWorldBoundingBox(Node* node, float* box, const float* matrix) = 0;
  /// Takes every mesh of the node out of the Core's scene.
  virtual void RemoveNodeMeshes(Node* node) = 0;
  /// Replaces node's meshes by a box mesh (12 triangles facing out), or
  /// null.
  virtual Mesh* GenerateBox(Node* node, const float* box) = 0;
  /// Replaces node's meshes by a pyramid hanging below the node, angle in
  /// degrees (at most 90), or null.
  virtual Mesh* GeneratePyramid(Node* node, float angle, float length) = 0;
  /// The node's first mesh, or null.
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
  /// The position and index counts of the first face segment of the mesh's
  /// first frame; false without positions or without a face array.
  virtual bool GetMeshSize(Mesh* mesh, int* positions, int* indices) = 0;
  /// A node under parent holding a camera-facing textured quad of the text,
  /// scale scene units per pixel; a bare node when the quad would be 0.1 or
  /// less. Null only when no node can be made.
  virtual Node* CreateTextBillboard(SceneGraph* scene, const char* name, const char* text, Node* parent,
                                    int fontHeight, int antialias, unsigned backgroundColour, unsigned textColour,
                                    float scale) = 0;
  /// A new material whose colours are the colour times each factor (channels
  /// wrap at 256), or null.
  virtual Material* CreateColorMaterial(float r, float g, float b, float ambientFactor, float diffuseFactor,
                                        float emissiveFactor, float specularFactor, float power) = 0;
  /// A text billboard "Billboard_Text" of the number's first five characters
  /// at (x, y, z) under the scene root, or null.
  virtual Node* CreateNumberBillboard(SceneGraph* scene, int number, float x, float y, float z, float scale,
                                      unsigned colour) = 0;
  /// A node under the scene root with a flat mesh triangulated from the
  /// outline container by the polygonizer; facing down when flip is set.
  virtual Node* CreatePolygonMesh(SceneGraph* scene, const char* name, Element* outline, bool flip,
                                  int option) = 0;
  /// Rebuilds the scene's bitmap list, then mode 0 releases every device
  /// texture and any other mode makes them (external bitmaps excepted).
  virtual void UpdateSceneBitmaps(SceneGraph* scene, int mode) = 0;
  /// Refills the scene's Bitmap list with every bitmap its meshes and
  /// viewport frames reach, each once.
  virtual void CollectSceneBitmaps(SceneGraph* scene) = 0;
  /// The one-time preparation of a mesh before it is first drawn: vertex
  /// colours for light modes 2-4 on face segments without colours.
  virtual void BakeVertexColors(Mesh* mesh) = 0;
  /// Appends the smallest number that makes the text a node name the
  /// current scene does not use yet.
  virtual void MakeUniqueName(String* name) = 0;
  /// Mip-mapping on for the bitmaps of mesh textures, off for light maps
  /// and textures that generate their coordinates.
  virtual void UpdateMipMapFlags(SceneGraph* scene) = 0;
  /// Turns the Core's scene black: viewport colours, vertex colours,
  /// materials and bitmaps.
  virtual void ResetSceneColors() = 0;
  /// Makes the bitmap 24-bit and zeroes its pixels. 0, or the lock or
  /// unlock error.
  virtual int ClearBitmap(Bitmap* bitmap) = 0;
};

}  // namespace MRV2
