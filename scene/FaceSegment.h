#pragma once

#include "core/Element.h"

namespace MRV2 {

class ColorArray;
class FaceArray;
class Iterator;
class Material;

/// A run of faces drawn with one Material (kind 35): a FaceArray of vertex
/// indices, an optional ColorArray, a list of VertexSegments that supply the
/// vertices and a list of TextureFragments, one per texture layer. Answers
/// Crunch (6) and IO (13). Engine thread only.
///
/// Operations the scene graph uses, in interface order; the element adds
/// the rest of its interface.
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
  virtual Material* GetMaterial() = 0;
  /// References the new material, releases the old one. 0.
  virtual int SetMaterial(Material* material) = 0;
  /// An iterator over the VertexSegments, null without a list.
  virtual Iterator* GetVertexSegments(int mode) = 0;
  virtual int ReleaseVertexSegments(Iterator** iterator) = 0;
  /// An iterator over the TextureFragments (layer order), null without a
  /// list.
  virtual Iterator* GetTextureFragments(int mode) = 0;
  virtual int ReleaseTextureFragments(Iterator** iterator) = 0;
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
