#pragma once

#include "core/Element.h"

namespace MRV2 {

class Texture;
class UVArray;
class Matrix;

/// One texture layer of a FaceSegment (kind 37): a Texture, its texture
/// coordinates and their transform, and a blend factor. Answers Crunch (6)
/// and IO (13). Engine thread only.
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
  /// The layer's blend factor (1.0 for a new fragment).
  virtual float GetTextureFactor() = 0;
  /// Stores the factor unchecked. 0.
  virtual int SetTextureFactor(float factor) = 0;
  /// A new, unreferenced fragment that shares this one's texture, UV array
  /// and UV matrix and copies its factor; null when none can be made.
  virtual TextureFragment* Clone() = 0;
};

}  // namespace MRV2
