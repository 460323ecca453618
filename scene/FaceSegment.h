#pragma once

#include "core/Element.h"

namespace MRV2 {

class ColorArray;
class FaceArray;
class Iterator;
class Material;
class Mesh;
class Node;

/// A run of faces drawn with one Material (kind 35): a FaceArray of vertex
/// indices, an optional ColorArray, a list of VertexSegments that supply the
/// vertices and a list of TextureFragments, one per texture layer. The face
/// indices address the vertices of the first VertexSegment, or, in world
/// space, of all VertexSegments in list order, each block baked with its
/// node's world matrix. Answers Crunch (6) and IO (13). Engine thread only.
///
/// The vertex count, the bounding sphere and the alpha and transparency
/// answers are caches: only the setters and list operations named below
/// forget them.
class FaceSegment : public Element {
public:
  static constexpr int kKind = Kind::FaceSegment;
  virtual FaceArray* GetFaceArray() = 0;
  /// References the new array, releases the old one. 0.
  virtual int SetFaceArray(FaceArray* array) = 0;
  virtual ColorArray* GetColorArray() = 0;
  /// References the new array, releases the old one, forgets the cached
  /// alpha and transparency answers. 0.
  virtual int SetColorArray(ColorArray* array) = 0;
  /// True when the vertex colours carry alpha: their alpha bytes differ, or
  /// they all share one from 1 to 254. Colours that are all opaque (255)
  /// answer false and have their alpha bytes set to 0 (so they draw the same
  /// unlit and blended). Cached.
  virtual bool HasVertexAlpha() = 0;
  virtual Material* GetMaterial() = 0;
  /// References the new material, releases the old one, forgets the cached
  /// transparency answer. 0.
  virtual int SetMaterial(Material* material) = 0;
  /// An iterator over the VertexSegments, null without a list. Mode 2 also
  /// forgets the cached vertex count and bounding sphere.
  virtual Iterator* GetVertexSegments(int mode) = 0;
  /// Records the iterator's count as the VertexSegment count and gives the
  /// iterator back. 0.
  virtual int ReleaseVertexSegments(Iterator** iterator) = 0;
  /// An iterator over the TextureFragments (layer order), null without a
  /// list.
  virtual Iterator* GetTextureFragments(int mode) = 0;
  /// Gives the iterator back; an edit iterator that changed the list also
  /// forgets the cached transparency answer. 0.
  virtual int ReleaseTextureFragments(Iterator** iterator) = 0;
  /// The bounding sphere of the vertices in reference's space, from the
  /// geometry utility (kind 111, made when missing). Cached while the
  /// segment has at most one VertexSegment. 0.
  virtual int GetBounds(Node* reference, float centre[3], float* radius) = 0;
  /// True when the material's transparency is below 1, the first layer's
  /// texture has alpha or the vertex colours carry alpha. Only a true
  /// answer is cached.
  virtual bool IsTransparent() = 0;
  /// The sum of the position counts of the VertexSegments. Cached.
  virtual int GetVertexCount() = 0;
  /// Delivers the vertex positions and normals (x, y, z floats each, in the
  /// order the face indices address them). Without world space they are
  /// the first VertexSegment's own arrays; in world space they are buffers
  /// of the segment, baked afresh on every call with each VertexSegment's
  /// node (the identity for a VertexSegment without one). Normals are
  /// delivered only from format-0 NormalArrays. Either may be null. The
  /// pointers stay valid until the next call or until an array changes. 0.
  virtual int BuildVertexData(float** positions, float** normals) = 0;
  /// Sorts the triangles back to front for world x view, farthest first,
  /// by the positions BuildVertexData last delivered; a strip becomes a
  /// triangle list first. Triangles with an index at or beyond the vertex
  /// count are not sorted and follow the others in their order. node and
  /// mesh are not used. 0.
  virtual int SortFaces(Node* node, Mesh* mesh, const float* world, const float* view) = 0;
  /// Does nothing. 0.
  virtual int Reserved26() = 0;
  /// Whether the vertices are baked into world space with their nodes'
  /// world matrices. The setter stores 1 for a nonzero low byte, else 0,
  /// and returns it.
  virtual int SetWorldSpace(int flag) = 0;
  virtual bool GetWorldSpace() = 0;
  /// Direct3D source blend value (the low 16 bits are stored).
  virtual int SetSrcBlend(int value) = 0;
  virtual int GetSrcBlend() = 0;
  /// Direct3D destination blend value.
  virtual int SetDestBlend(int value) = 0;
  virtual int GetDestBlend() = 0;
  /// Direct3D texture operation of layer 0.
  virtual int SetColorOperation(int value) = 0;
  virtual int GetColorOperation() = 0;
};

}  // namespace MRV2
