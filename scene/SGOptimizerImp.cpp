/*
 * Reduces texture-coordinate and mesh data by walking meshes, frames, face segments and texture
 * fragments. The walks go through helpers that copy each list into held references and give the
 * iterator back, so later loops can change elements without an open iterator. Optimize either
 * clears coordinates that a texture generates or, in two passes, finds the matrices shared by the
 * frames and then bakes them into new coordinate arrays. ShareEqualParts works on one target frame
 * and points its segments at equal parts found in other frames. Nothing is kept between calls.
 */
#include "scene/SGOptimizerImp.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Core.h"
#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "scene/Animatable.h"
#include "scene/Array.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Material.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"

namespace MRV2 {

namespace {

using ElementRefs = std::vector<Ref<Element>>;

/// The elements an iterator walks, each held; the iterator is left to its
/// owner.
/// The iterator is given back through release(&it), also when memory for
/// the copy runs out.
template <class Release>
ElementRefs Collect(Iterator* it, const Release& release) {
  // A null iterator gives an empty list without calling release. Otherwise release runs exactly
  // once, on the normal path or before the exception is passed on.
  ElementRefs out;
  if (!it) return out;
  try {
    for (it->First(); !it->IsEnd(); it->Next()) out.emplace_back(static_cast<Element*>(it->GetCurrent()));
  } catch (...) {
    release(&it);
    throw;
  }
  release(&it);
  return out;
}

ElementRefs FramesOf(Element* owner) {
  auto* animatable = InterfaceOf<Animatable>(owner);
  if (!animatable) return {};
  // The lambda may capture the local pointer by reference because Collect calls it before
  // returning and doesn't store it.
  return Collect(animatable->GetFrames(IteratorType::Read), [&](Iterator** it) { animatable->ReleaseFrames(it); });
}

ElementRefs SegmentsOf(Element* frame) {
  auto* meshFrame = KindCastAs<MeshFrame>(frame);
  if (!meshFrame) return {};
  return Collect(meshFrame->GetFaceSegments(IteratorType::Read),
                 [&](Iterator** it) { meshFrame->ReleaseFaceSegments(it); });
}

ElementRefs FragmentsOf(Element* segment) {
  auto* faceSegment = KindCastAs<FaceSegment>(segment);
  if (!faceSegment) return {};
  return Collect(faceSegment->GetTextureFragments(IteratorType::Read),
                 [&](Iterator** it) { faceSegment->ReleaseTextureFragments(it); });
}

/// The scene's meshes, each held.
ElementRefs MeshesOf(SceneGraph* scene) {
  return Collect(scene->GetList(Kind::Mesh, IteratorType::Read),
                 [&](Iterator** it) { scene->ReleaseList(Kind::Mesh, it); });
}

// Returns the first block without holding it, after the iterator has gone back, so the pointer
// relies on the segment keeping that block. Null when there is no iterator, no block, or the first
// entry is of another kind.
VertexSegment* FirstVertexSegment(FaceSegment* segment) {
  Iterator* it = segment->GetVertexSegments(IteratorType::Read);
  if (!it) return nullptr;
  it->First();
  auto* first = it->IsEnd() ? nullptr : KindCastAs<VertexSegment>(static_cast<Element*>(it->GetCurrent()));
  segment->ReleaseVertexSegments(&it);
  return first;
}

/// A layer whose coordinates the renderer uses as stored: a texture that
/// does not generate them, and coordinates.
bool UsesStoredCoordinates(TextureFragment* fragment) {
  Texture* texture = fragment ? fragment->GetTexture() : nullptr;
  return texture && !texture->GetGenerateUV() && fragment->GetUVArray();
}

/// The coordinates of array as floats, two per entry.
std::vector<float> CoordinatesOf(UVArray* array) {
  const int count = array->GetCount();
  std::vector<float> out;
  if (count <= 0) return out;
  // Format 0 is already plain floats and is copied in one go: 3 entries copy 6 floats. Other
  // formats are read entry by entry below, so that GetCurrentValue delivers floats.
  if (array->GetArgument() == 0) {
    if (const auto* data = static_cast<const float*>(array->GetData())) out.assign(data, data + 2 * count);
    return out;
  }
  auto* cursor = InterfaceOf<Array>(array);
  if (!cursor) return out;
  out.reserve(static_cast<size_t>(count) * 2);
  // The cursor is the array's own current position, so this walk moves it and doesn't put it back.
  for (cursor->First(); !cursor->IsEnd(); cursor->Next()) {
    UVCoord value{0, 0};
    array->GetCurrentValue(&value);
    out.push_back(value.u);
    out.push_back(value.v);
  }
  return out;
}

}  // namespace

int SGOptimizerImp::Optimize(SceneGraph* scene, int algorithm) {
  if (!scene) return 0;
  if (algorithm == 0) {
    DropGeneratedCoordinates(scene);
  } else if (algorithm == 1) {
    for (const Ref<Element>& mesh : MeshesOf(scene))
      if (auto* m = KindCastAs<Mesh>(mesh.get())) BakeSharedMatrices(m);
  }
  return 0;
}

void SGOptimizerImp::DropGeneratedCoordinates(SceneGraph* scene) {
  for (const Ref<Element>& mesh : MeshesOf(scene))
    for (const Ref<Element>& frame : FramesOf(mesh.get()))
      for (const Ref<Element>& segment : SegmentsOf(frame.get()))
        for (const Ref<Element>& element : FragmentsOf(segment.get())) {
          auto* fragment = KindCastAs<TextureFragment>(element.get());
          Texture* texture = fragment ? fragment->GetTexture() : nullptr;
          // A fragment without a texture is left alone, as is one whose texture uses stored
          // coordinates.
          if (!texture || !texture->GetGenerateUV()) continue;
          // The renderer makes coordinates for such textures.
          fragment->SetUVArray(nullptr);
          if (Matrix* matrix = fragment->GetUVMatrix()) {
            // Just the two diagonal terms decide. With m[0] and m[5] both 1 the matrix is dropped
            // even if m[12] holds an offset; if either differs from 1 by the tolerance or more,
            // the matrix stays.
            const float* m = matrix->ReadData();
            if (std::fabs(m[0] - 1.0f) < kUnitScaleTolerance && std::fabs(m[5] - 1.0f) < kUnitScaleTolerance)
              fragment->SetUVMatrix(nullptr);
          }
        }
}

// Works in two passes over all frames: the first only compares matrices, the second changes
// fragments. A layer is baked only if its place in the candidate table still holds a matrix after
// the first pass.
void SGOptimizerImp::BakeSharedMatrices(Mesh* mesh) {
  ElementRefs frames = FramesOf(mesh);
  if (frames.empty()) return;
  // Frame 0 fixes the shape: for each (segment, layer) position the matrix
  // every frame agrees on so far, or none.
  ElementRefs firstSegments = SegmentsOf(frames.front().get());
  if (firstSegments.empty()) return;
  std::vector<std::vector<Ref<Matrix>>> candidates(firstSegments.size());
  for (size_t s = 0; s < firstSegments.size(); ++s) {
    for (const Ref<Element>& element : FragmentsOf(firstSegments[s].get())) {
      auto* fragment = KindCastAs<TextureFragment>(element.get());
      // An entry is added for unsuitable layers too, as null, so that the index in the inner
      // vector stays equal to the layer's number. If layer 0 has no coordinates and layer 1 has a
      // matrix, the matrix must land at index 1.
      candidates[s].emplace_back(UsesStoredCoordinates(fragment) ? fragment->GetUVMatrix() : nullptr);
    }
  }
  for (size_t f = 1; f < frames.size(); ++f) {
    ElementRefs segments = SegmentsOf(frames[f].get());
    // Places that frame 0 doesn't have are ignored. If frame 0 has two segments and this frame
    // three, the third is neither compared nor baked.
    for (size_t s = 0; s < segments.size() && s < candidates.size(); ++s) {
      ElementRefs fragments = FragmentsOf(segments[s].get());
      for (size_t l = 0; l < fragments.size() && l < candidates[s].size(); ++l) {
        auto* fragment = KindCastAs<TextureFragment>(fragments[l].get());
        // A layer without usable stored coordinates has no say in the comparison; the second pass
        // skips it by the same test.
        if (!UsesStoredCoordinates(fragment)) continue;
        Ref<Matrix>& candidate = candidates[s][l];
        Matrix* matrix = fragment->GetUVMatrix();
        Crunch* compare = InterfaceOf<Crunch>(matrix);
        // Once cleared, a candidate stays cleared, since an empty one takes this branch again. One
        // frame with a differing matrix, or with none to compare, therefore rules the place out
        // for the whole mesh.
        if (!candidate || !compare || compare->Compare(candidate.get()) != 0) candidate.Reset();
      }
    }
  }
  // Must start only after the comparison is finished, because baking removes the matrices it
  // reads. The candidates hold their own references, so they outlive the removal from frame 0.
  for (const Ref<Element>& frame : frames) {
    ElementRefs segments = SegmentsOf(frame.get());
    for (size_t s = 0; s < segments.size() && s < candidates.size(); ++s) {
      ElementRefs fragments = FragmentsOf(segments[s].get());
      for (size_t l = 0; l < fragments.size() && l < candidates[s].size(); ++l) {
        if (!candidates[s][l]) continue;
        auto* fragment = KindCastAs<TextureFragment>(fragments[l].get());
        if (!UsesStoredCoordinates(fragment)) continue;
        UVArray* stored = fragment->GetUVArray();
        Matrix* matrix = fragment->GetUVMatrix();
        const int count = stored->GetCount();
        if (!matrix || count <= 0) continue;
        std::vector<float> uv = CoordinatesOf(stored);
        // Catches the empty result of a failed read; without this the loop below would index past
        // the end of uv.
        if (uv.size() != static_cast<size_t>(count) * 2) continue;
        const float* m = matrix->ReadData();
        // The result goes into a new array, leaving the old one unchanged for any other fragment
        // that refers to it. Each skip from here on leaves this layer with its previous
        // coordinates and matrix.
        Ref<UVArray> baked(KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0)));
        auto* packed = InterfaceOf<Array>(baked.get());
        if (!packed || packed->SetEditing(0) != 0) continue;
        auto* buffer = static_cast<float*>(std::malloc(static_cast<size_t>(count) * 2 * sizeof(float)));
        if (!buffer) continue;
        for (int i = 0; i < count; ++i) {
          const float u = uv[2 * i];
          const float v = uv[2 * i + 1];
          // With m[0] = 2, m[4] = 0 and m[12] = 0.5, a u of 0.25 becomes 1.0. With m[1] = 0, m[5]
          // = 1 and m[13] = 0.25, a v of 0.5 becomes 1 - 0.25 - 0.5 = 0.25.
          buffer[2 * i] = m[0] * u + m[4] * v + m[12];
          buffer[2 * i + 1] = 1.0f - m[13] - (m[1] * u + m[5] * v);
        }
        if (packed->SetData(buffer) != 0 || packed->SetCount(count) != 0) continue;
        // The matrix goes together with the old coordinates, as its effect is now in the new ones
        // and keeping it would apply it twice. Both setters run only after the new array has
        // accepted data and count.
        fragment->SetUVArray(baked.get());
        fragment->SetUVMatrix(nullptr);
      }
    }
  }
}

int SGOptimizerImp::ShareEqualParts(Iterator* frames, MeshFrame* target) {
  if (!frames || !target) return 0;
  // The caller gives frames back.
  ElementRefs candidates = Collect(frames, [](Iterator**) {});
  if (candidates.empty()) return 0;
  ElementRefs targetSegments = SegmentsOf(target);

  // The parts of a face segment, by sort: faces, colours, material, the
  // first vertex block's positions and normals, and the layers'
  // coordinates (one part per layer).
  enum Sort { kFaces, kColours, kMaterial, kPositions, kNormals, kCoordinates, kSorts };
  // Lets one loop treat all sorts alike. The layer number matters only for coordinates; a missing
  // block, layer or array comes back as null, and the returned part is not held.
  auto partOf = [](FaceSegment* segment, int sort, size_t layer) -> Element* {
    switch (sort) {
      case kFaces: return segment->GetFaceArray();
      case kColours: return segment->GetColorArray();
      case kMaterial: return segment->GetMaterial();
      case kPositions:
        if (VertexSegment* block = FirstVertexSegment(segment)) return block->GetPositionArray();
        return nullptr;
      case kNormals:
        if (VertexSegment* block = FirstVertexSegment(segment)) return block->GetNormalArray();
        return nullptr;
      default: {
        ElementRefs layers = FragmentsOf(segment);
        auto* fragment = layer < layers.size() ? KindCastAs<TextureFragment>(layers[layer].get()) : nullptr;
        return fragment ? fragment->GetUVArray() : nullptr;
      }
    }
  };
  // Mirrors partOf, so a new sort needs a case in both. A missing block or layer makes it do
  // nothing.
  auto setPart = [](FaceSegment* segment, int sort, size_t layer, Element* part) {
    switch (sort) {
      case kFaces: segment->SetFaceArray(KindCastAs<FaceArray>(part)); break;
      case kColours: segment->SetColorArray(KindCastAs<ColorArray>(part)); break;
      case kMaterial: segment->SetMaterial(KindCastAs<Material>(part)); break;
      case kPositions:
        if (VertexSegment* block = FirstVertexSegment(segment))
          block->SetPositionArray(KindCastAs<PositionArray>(part));
        break;
      case kNormals:
        if (VertexSegment* block = FirstVertexSegment(segment)) block->SetNormalArray(KindCastAs<NormalArray>(part));
        break;
      default: {
        ElementRefs layers = FragmentsOf(segment);
        if (auto* fragment = layer < layers.size() ? KindCastAs<TextureFragment>(layers[layer].get()) : nullptr)
          fragment->SetUVArray(KindCastAs<UVArray>(part));
        break;
      }
    }
  };
  // Sorts other than coordinates count as one layer, so the layer loops run once for them.
  auto layerCount = [](FaceSegment* segment, int sort) -> size_t {
    return sort == kCoordinates ? FragmentsOf(segment).size() : 1;
  };

  // The parts still looking for an equal one, counted on the target.
  int remaining[kSorts] = {};
  // Looks at the last entry only: when that is the target itself, the call ends with nothing
  // shared.
  if (candidates.back().get() == static_cast<Element*>(target)) return 0;
  for (const Ref<Element>& element : targetSegments)
    if (auto* segment = KindCastAs<FaceSegment>(element.get()))
      for (int sort = 0; sort < kSorts; ++sort)
        for (size_t layer = 0; layer < layerCount(segment, sort); ++layer)
          if (partOf(segment, sort, layer)) ++remaining[sort];

  // Runs from the last frame to the first, so an equal part in a later frame is taken before one
  // in an earlier frame.
  for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
    // The target would match itself in every part and use up the counts without sharing anything.
    if (candidate->get() == static_cast<Element*>(target)) continue;
    ElementRefs sourceSegments = SegmentsOf(candidate->get());
    for (const Ref<Element>& targetElement : targetSegments) {
      auto* s = KindCastAs<FaceSegment>(targetElement.get());
      if (!s) continue;
      // Segments are compared across all positions, so a part of target segment 0 may be found in
      // source segment 3. Layers, by contrast, are compared only with the same layer number.
      for (const Ref<Element>& sourceElement : sourceSegments) {
        auto* d = KindCastAs<FaceSegment>(sourceElement.get());
        if (!d) continue;
        for (int sort = 0; sort < kSorts; ++sort) {
          // A sort whose count has reached zero is no longer searched, which saves the
          // comparisons.
          for (size_t layer = 0; layer < layerCount(s, sort) && remaining[sort] > 0; ++layer) {
            Element* mine = partOf(s, sort, layer);
            Element* theirs = partOf(d, sort, layer);
            if (!mine || !theirs) continue;
            // The very same object is already shared, so it is counted as found without a
            // comparison or a setter call.
            if (mine == theirs) {
              --remaining[sort];
            } else if (Crunch* compare = InterfaceOf<Crunch>(theirs); compare && compare->Compare(mine) == 0) {
              // Holds the part while the setter swaps it in for the target's previous one.
              Ref<Element> keep(theirs);
              setPart(s, sort, layer, theirs);
              --remaining[sort];
            }
          }
        }
      }
    }
    // Earlier frames are skipped once no sort has a count left. Sorts the target lacks start at
    // zero, so a target without colours doesn't keep the search going.
    bool done = true;
    for (int count : remaining) done = done && count <= 0;
    if (done) break;
  }
  return 0;
}

}  // namespace MRV2
