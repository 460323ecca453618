#pragma once

#include "core/Element.h"

namespace MRV2 {

class Texture;
class UVArray;
class Matrix;

/// One texture layer of a FaceSegment (kind 37): a Texture, its texture
/// coordinates and their transform. Answers Crunch (6) and IO (13).
///
/// Operations the scene graph uses, in interface order.
class TextureFragment : public Element {
public:
  static constexpr int kKind = Kind::TextureFragment;
  virtual Texture* GetTexture() = 0;
  /// The setters reference the new element and release the old one. 0.
  virtual int SetTexture(Texture* texture) = 0;
  virtual UVArray* GetUVArray() = 0;
  virtual int SetUVArray(UVArray* array) = 0;
  virtual Matrix* GetUVMatrix() = 0;
  virtual int SetUVMatrix(Matrix* matrix) = 0;
};

}  // namespace MRV2
