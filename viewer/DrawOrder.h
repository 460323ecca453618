#pragma once

#include <algorithm>
#include <cstdint>

namespace MRV2 {

class Bitmap;
class FaceSegment;
class Mesh;
class TextureFragment;

/// One drawn texture layer of a visible face segment.
struct DrawItem {
  /// Squared eye distance of the segment's sphere centre for transparent
  /// segments; 0 otherwise.
  float depth = 0;
  Bitmap* bitmap = nullptr;
  Mesh* mesh = nullptr;
  FaceSegment* segment = nullptr;
  TextureFragment* layer = nullptr;
  /// The mesh's RenderPass.
  int pass = 0;
  bool transparent = false;
  /// Index of the layer within its segment (0 without layers); kept apart
  /// from the other fields so any number of layers sorts correctly.
  int layer_index = 0;
};

/// Draw order: lower RenderPass first; within a pass opaque before
/// transparent; then first layers before later ones. Transparent items of
/// one key go farthest first, opaque ones are grouped by bitmap.
inline bool DrawsBefore(const DrawItem& a, const DrawItem& b) {
  if (a.pass != b.pass) return a.pass < b.pass;
  if (a.transparent != b.transparent) return !a.transparent;
  if (a.layer_index != b.layer_index) return a.layer_index < b.layer_index;
  if (a.transparent) return a.depth > b.depth;
  return reinterpret_cast<uintptr_t>(a.bitmap) < reinterpret_cast<uintptr_t>(b.bitmap);
}

/// Sorts items [first, first + count) into draw order (not stable).
inline void SortDrawItems(DrawItem* first, int count) {
  if (count > 1) std::sort(first, first + count, DrawsBefore);
}

}  // namespace MRV2
