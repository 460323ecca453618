/*
 * Gathers what is drawn with one material: face indices, colours, vertex blocks and texture
 * layers, and prepares it for drawing and saving. BuildVertexData finds or bakes the vertices; in
 * world space SortFaces works on the result of that call, so it has to come first. Vertex count,
 * bounding sphere and transparency are cached, and the setters and edit iterators reset them. For
 * saving, CrunchPass registers the parts and notes their save indices, which Write stores; for
 * loading, Read brings the indices back and Decrunch turns them into references.
 */
#include "scene/FaceSegmentImp.h"
#include "scene/ElementHelpers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Core.h"
#include "core/DynamicSizeElementIterator.h"
#include "core/ElementContainer.h"
#include "core/Math3D.h"
#include "core/Stream.h"
#include "interfaces/GeometryUtil.h"
#include "scene/Array.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/Material.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"

namespace MRV2 {

namespace {

// These numbers are stored in records, so changing one would make existing records load into the
// wrong member.
enum U16Tag : uint16_t { kTagWorldSpace = 0, kTagSrcBlend = 1, kTagDestBlend = 2, kTagColorOperation = 3 };

// Stands in for a missing node matrix in baking and for a missing world or view matrix in sorting.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

int CountOf(ElementContainer* container) {
  ScopedIterator it(container, IteratorType::Read);
  return it ? it->GetCount() : 0;
}

/// The positions of an array as floats and their number; null unless the
/// array holds format-0 elements.
const float* PositionsOf(PositionArray* array, uint32_t* count) {
  *count = 0;
  // Argument 0 is the format of three floats per element that the callers step through; other
  // formats are turned away instead of being misread.
  if (!array || array->GetArgument() != 0 || array->GetCount() <= 0) return nullptr;
  const auto* data = static_cast<const float*>(array->GetData());
  if (data) *count = static_cast<uint32_t>(array->GetCount());
  return data;
}

/// The normals of an array as floats and their number; null unless the
/// array holds format-0 elements (other formats are never read as floats).
const float* NormalsOf(NormalArray* array, uint32_t* count) {
  *count = 0;
  if (!array || array->GetArgument() != 0 || array->GetCount() <= 0) return nullptr;
  const auto* data = static_cast<const float*>(array->GetData());
  if (data) *count = static_cast<uint32_t>(array->GetCount());
  return data;
}

/// Overwrites the first count elements of an array with values, in either
/// form: the packed buffer directly, or the list's copies one by one (the
/// packed cache is then dropped).
void WriteElements(Array* array, const void* values, uint32_t count, size_t size) {
  if (!array || count == 0) return;
  // The packed write is not limited by the array's own length, so count must not exceed GetCount.
  // Both callers derive count from it.
  if (!array->IsEditing()) {
    if (void* data = array->GetData()) std::memmove(data, values, count * size);
    return;
  }
  const auto* in = static_cast<const unsigned char*>(values);
  array->First();
  for (uint32_t i = 0; i < count && !array->IsEnd(); ++i, array->Next())
    if (void* element = array->GetCurrent()) std::memcpy(element, in + i * size, size);
  array->SetData(nullptr);
  // The loop moved the array's cursor, so it is put back on the first element.
  array->First();
}

// Multiplies a row vector by a matrix whose translation sits in elements 12 to 14. Only points
// take the translation: with an identity matrix whose m[12] is 5, the point (1, 0, 0) becomes (6,
// 0, 0), while the normal (1, 0, 0) stays as it is.
void Bake(const float* in, float* out, const float* m, bool point) {
  const float x = in[0], y = in[1], z = in[2];
  out[0] = x * m[0] + y * m[4] + z * m[8] + (point ? m[12] : 0.0f);
  out[1] = x * m[1] + y * m[5] + z * m[9] + (point ? m[13] : 0.0f);
  out[2] = x * m[2] + y * m[6] + z * m[10] + (point ? m[14] : 0.0f);
}

}  // namespace

int FaceSegmentImp::Init() {
  for (ElementContainer** slot : {&mVertexSegments, &mTextureFragments}) {
    *slot = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    // A list made before the failure stays referenced in its member until Destroy releases it.
    if (!*slot) return 1;
    (*slot)->AddRef();
  }
  return 0;
}

int FaceSegmentImp::Destroy() {
  ReleaseAndClear(mVertexSegments);
  ReleaseAndClear(mTextureFragments);
  ReleaseAndClear(mFaceArray);
  ReleaseAndClear(mColorArray);
  ReleaseAndClear(mMaterial);
  // Positions borrowed from the arrays are theirs; the baked buffers and the
  // sort buffer are this segment's and go with it.
  mPositions = nullptr;
  mNormals = nullptr;
  // The object is gone after this, so nothing below may touch a member.
  delete this;
  return 0;
}

void* FaceSegmentImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

// ---- References and lists ------------------------------------------------------

int FaceSegmentImp::SetFaceArray(FaceArray* array) {
  // No cache is reset, because neither the vertex count, the bounds nor the transparency answer is
  // computed from the face indices.
  AssignCounted(mFaceArray, array);
  return 0;
}

int FaceSegmentImp::SetColorArray(ColorArray* array) {
  AssignCounted(mColorArray, array);
  // Zero means not yet known in both members. The transparency answer goes too, since it can rest
  // on the vertex alpha.
  mVertexAlpha = 0;
  mTransparency = 0;
  return 0;
}

int FaceSegmentImp::SetMaterial(Material* material) {
  AssignCounted(mMaterial, material);
  mTransparency = 0;
  return 0;
}

Iterator* FaceSegmentImp::GetVertexSegments(int mode) {
  // The caches are dropped when the edit iterator is handed out, not when it comes back. A count
  // or sphere asked for in the middle of an edit would therefore be cached from the unfinished
  // list.
  if (mode == IteratorType::Edit) {
    mVertexCount = 0;
    mRadius = -1.0f;
  }
  return mVertexSegments ? mVertexSegments->GetIterator(mode) : nullptr;
}

int FaceSegmentImp::ReleaseVertexSegments(Iterator** iterator) {
  if (!iterator || !*iterator) return 0;
  // The count has to be taken before the iterator is given back, as it is no longer the caller's
  // to use afterwards.
  mVertexSegmentCount = static_cast<uint32_t>((*iterator)->GetCount());
  if (mVertexSegments) mVertexSegments->ReleaseIterator(iterator);
  return 0;
}

Iterator* FaceSegmentImp::GetTextureFragments(int mode) {
  return mTextureFragments ? mTextureFragments->GetIterator(mode) : nullptr;
}

int FaceSegmentImp::ReleaseTextureFragments(Iterator** iterator) {
  if (!iterator || !*iterator) return 0;
  // The modified flag belongs to the iterator's own list, so it too is looked at before the
  // release. An iterator of another kind casts to null and leaves the cached answer alone.
  auto* list = KindCastAs<DynamicSizeElementIterator>((*iterator)->GetElement());
  if (list && list->IsModified()) mTransparency = 0;
  if (mTextureFragments) mTextureFragments->ReleaseIterator(iterator);
  return 0;
}

// Returns null for a missing or empty list, and also when the first entry is not a VertexSegment;
// later entries are not tried.
VertexSegment* FaceSegmentImp::FirstVertexSegment() {
  ScopedIterator it(mVertexSegments, IteratorType::Read);
  if (!it) return nullptr;
  it->First();
  return it->IsEnd() ? nullptr : KindCastAs<VertexSegment>(static_cast<Element*>(it->GetCurrent()));
}

// ---- Flags and values ---------------------------------------------------------------

int FaceSegmentImp::SetWorldSpace(int flag) {
  // Only the low byte counts: 0x101 stores 1, but 0x100 stores 0.
  mWorldSpace = (flag & 0xFF) != 0 ? 1 : 0;
  return mWorldSpace;
}

int FaceSegmentImp::SetSrcBlend(int value) {
  // The blend and operation values are kept in 16 bits because the record saves them as 16-bit
  // entries.
  mSrcBlend = static_cast<int16_t>(value);
  return 0;
}

int FaceSegmentImp::SetDestBlend(int value) {
  mDestBlend = static_cast<int16_t>(value);
  return 0;
}

int FaceSegmentImp::SetColorOperation(int value) {
  mColorOperation = static_cast<int16_t>(value);
  return 0;
}

// ---- Transparency -------------------------------------------------------------------

bool FaceSegmentImp::HasVertexAlpha() {
  // The cache has three states: 0 unknown, 1 for alpha, -1 for none. Colours edited in place do
  // not reset it; SetColorArray does.
  if (mVertexAlpha != 0) return mVertexAlpha > 0;
  bool answer = false;
  Array* colours = InterfaceOf<Array>(mColorArray);
  const int count = colours ? colours->GetCount() : 0;
  const auto* data = count > 0 ? static_cast<const uint32_t*>(colours->GetData()) : nullptr;
  if (data) {
    // Alpha is the top byte of each 32-bit colour. Alphas 128 and 255 are mixed and answer true,
    // 128 throughout answers true, 0 throughout answers false, and 255 throughout answers false
    // after clearing.
    const uint32_t alpha = data[0] >> 24;
    bool mixed = false;
    for (int i = 1; i < count && !mixed; ++i) mixed = (data[i] >> 24) != alpha;
    if (mixed) {
      answer = true;
    } else if (alpha == 255) {
      // Opaque colours lose their alpha byte.
      try {
        // The cleared values are built in a copy because an array in edit form keeps its elements
        // in a list, which WriteElements must update one by one. If memory runs out, the colours
        // keep their alpha bytes and the answer is still false.
        std::vector<uint32_t> cleared(data, data + count);
        for (uint32_t& colour : cleared) colour &= 0x00FFFFFFu;
        WriteElements(colours, cleared.data(), static_cast<uint32_t>(count), sizeof(uint32_t));
      } catch (const std::bad_alloc&) {
      }
    } else {
      answer = alpha != 0;
    }
  }
  mVertexAlpha = answer ? 1 : -1;
  return answer;
}

bool FaceSegmentImp::IsTransparent() {
  if (mTransparency != 0) return mTransparency > 0;
  // The sources are tried in turn and the first that says yes ends the search. HasVertexAlpha
  // comes last, as it may scan every colour and rewrite the alpha bytes.
  bool transparent = mMaterial && mMaterial->GetMaterialTransparency() < 1.0f;
  if (!transparent) {
    ScopedIterator it(mTextureFragments, IteratorType::Read);
    if (it) {
      it->First();
      auto* first = it->IsEnd() ? nullptr : KindCastAs<TextureFragment>(static_cast<Element*>(it->GetCurrent()));
      Texture* texture = first ? first->GetTexture() : nullptr;
      transparent = texture && texture->GetHasAlpha();
    }
  }
  if (!transparent) transparent = HasVertexAlpha();
  // A false answer is worked out again on the next call, so a material or texture that turns
  // transparent later is noticed. A true answer stays until a setter or a changed fragment list
  // resets it.
  if (transparent) mTransparency = 1;
  return transparent;
}

// ---- Vertices -----------------------------------------------------------------------

int FaceSegmentImp::GetVertexCount() {
  // Zero doubles as the mark for not counted, so a segment without vertices walks its list on each
  // call.
  if (mVertexCount != 0) return mVertexCount;
  ScopedIterator it(mVertexSegments, IteratorType::Read);
  if (!it) return 0;
  int sum = 0;
  // Entries of another kind and VertexSegments without a position array add nothing to the sum.
  for (it->First(); !it->IsEnd(); it->Next())
    if (auto* vertices = KindCastAs<VertexSegment>(static_cast<Element*>(it->GetCurrent())))
      if (PositionArray* positions = vertices->GetPositionArray()) sum += positions->GetCount();
  mVertexSegmentCount = static_cast<uint32_t>(it->GetCount());
  mVertexCount = sum;
  return sum;
}

// The results are cleared first, so a missing block, a foreign format or a failed bake delivers
// null pointers and a position count of 0, although the return value is still 0.
int FaceSegmentImp::BuildVertexData(float** positions, float** normals) {
  mPositions = nullptr;
  mNormals = nullptr;
  mPositionCount = 0;
  if (mWorldSpace > 0) {
    BakeWorldSpace();
  } else if (VertexSegment* first = FirstVertexSegment()) {
    // The first block's own arrays, asked for afresh on every call: edits
    // and conversions replace their buffers.
    mVertexSegmentCount = static_cast<uint32_t>(CountOf(mVertexSegments));
    uint32_t count = 0, normalCount = 0;
    mPositions = const_cast<float*>(PositionsOf(first->GetPositionArray(), &count));
    mPositionCount = count;
    const float* n = NormalsOf(first->GetNormalArray(), &normalCount);
    // Normals are delivered only when there is one for every position.
    if (mPositions && n && normalCount >= count) mNormals = const_cast<float*>(n);
  }
  if (positions) *positions = mPositions;
  if (normals) *normals = mNormals;
  return 0;
}

// Works in two passes: the first adds up the positions so the buffers can be sized once, the
// second transforms each block into them. The result members are set only at the very end, so each
// early return leaves them as BuildVertexData cleared them.
void FaceSegmentImp::BakeWorldSpace() {
  std::vector<VertexSegment*> blocks;
  {
    ScopedIterator it(mVertexSegments, IteratorType::Read);
    if (!it) return;
    mVertexSegmentCount = static_cast<uint32_t>(it->GetCount());
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* vertices = KindCastAs<VertexSegment>(static_cast<Element*>(it->GetCurrent())))
        blocks.push_back(vertices);
  }
  if (blocks.empty()) return;
  uint64_t total = 0;
  for (VertexSegment* block : blocks) {
    uint32_t count = 0;
    PositionsOf(block->GetPositionArray(), &count);
    total += count;
  }
  // Three floats per vertex must stay countable in a signed 32-bit int, which allows 715827882
  // vertices.
  if (total == 0 || total > 0x7FFFFFFF / 3) return;
  uint32_t unused = 0;
  // The first block alone decides whether normals are delivered. If it has none, normals of later
  // blocks are ignored.
  const bool withNormals = NormalsOf(blocks.front()->GetNormalArray(), &unused) != nullptr;
  try {
    // The buffers grow with the vertex count and are never read past it.
    if (mBakedPositions.size() < total * 3) mBakedPositions.resize(total * 3);
    if (withNormals && mBakedNormals.size() < total * 3) mBakedNormals.resize(total * 3);
  } catch (const std::bad_alloc&) {
    return;
  }
  // This index runs on across the blocks. With blocks of 4 and 3 vertices, the second block starts
  // at vertex 4, floats 12 to 14, which is where face index 4 looks for it.
  size_t at = 0;
  for (VertexSegment* block : blocks) {
    uint32_t count = 0, normalCount = 0;
    const float* p = PositionsOf(block->GetPositionArray(), &count);
    const float* n = withNormals ? NormalsOf(block->GetNormalArray(), &normalCount) : nullptr;
    Node* node = block->GetNode();
    const float* m = node ? node->GetWorldMatrixData() : kIdentity;
    for (uint32_t i = 0; i < count; ++i, ++at) {
      Bake(p + 3 * i, &mBakedPositions[3 * at], m, true);
      if (!withNormals) continue;
      // A vertex without a normal of its own gets a zero one, which keeps normals and positions in
      // step and overwrites what an earlier bake left there.
      if (n && i < normalCount)
        Bake(n + 3 * i, &mBakedNormals[3 * at], m, false);
      else
        std::fill_n(&mBakedNormals[3 * at], 3, 0.0f);
    }
  }
  mPositions = mBakedPositions.data();
  mNormals = withNormals ? mBakedNormals.data() : nullptr;
  mPositionCount = static_cast<uint32_t>(total);
  // The baked total also becomes the cached vertex count.
  mVertexCount = static_cast<int>(total);
}

const float* FaceSegmentImp::CurrentPositions(uint32_t* count) {
  *count = 0;
  // In world space the positions exist only in the baked buffer, so BuildVertexData must have run
  // before. Otherwise the first block's array is asked again, because an edit since the last call
  // may have replaced its buffer.
  if (mWorldSpace > 0) {
    *count = mPositions ? mPositionCount : 0;
    return mPositions;
  }
  VertexSegment* first = FirstVertexSegment();
  return first ? PositionsOf(first->GetPositionArray(), count) : nullptr;
}

int FaceSegmentImp::GetBounds(Node* reference, float centre[3], float* radius) {
  // A radius of -1 marks an empty cache. Comparing with -0.5 tells it from a real radius, which is
  // 0 or more, without testing floats for equality.
  if (mRadius >= -0.5f) {
    if (centre) std::memcpy(centre, mCentre, sizeof(mCentre));
    if (radius) *radius = mRadius;
    return 0;
  }
  auto* util = AcquireInstanceAs<GeometryUtil>(mCore);
  // Without the utility the caller gets a zero sphere and 1. Nothing is cached, so the next call
  // tries again.
  if (!util) {
    if (centre) centre[0] = centre[1] = centre[2] = 0.0f;
    if (radius) *radius = 0.0f;
    return 1;
  }
  float box[6] = {0, 0, 0, 0, 0, 0};
  const bool dependsOnNodes = util->GetBoundingBox(box, this, reference);
  float middle[3];
  // The box holds its two limits for each axis side by side: limits of 2 and 6 in the first two
  // places give a middle of 4 for x.
  for (int axis = 0; axis < 3; ++axis) middle[axis] = (box[2 * axis] + box[2 * axis + 1]) * 0.5f;
  const float distance = util->GetMaxVertexDistance(middle[0], middle[1], middle[2], this, reference);
  util->Release();
  // A box that depends on nodes changes when they move or when another reference is passed, so
  // such a sphere is computed afresh each time.
  if (!dependsOnNodes) {
    std::memcpy(mCentre, middle, sizeof(mCentre));
    mRadius = distance;
  }
  if (centre) std::memcpy(centre, middle, sizeof(middle));
  if (radius) *radius = distance;
  return 0;
}

int FaceSegmentImp::SortFaces(Node*, Mesh*, const float* world, const float* view) {
  if (!mFaceArray) return 0;
  // This converts a strip and does nothing to a triangle list. A filled line list refuses the
  // change and a strip may lack the memory for it; both keep their argument and are left unsorted
  // by the check below.
  mFaceArray->SetArgument(0);
  // A line list stays as it is: its indices are no triangles.
  if (mFaceArray->GetArgument() != 0) return 0;
  Array* faces = InterfaceOf<Array>(mFaceArray);
  const int indexCount = faces ? faces->GetCount() : 0;
  // Indices beyond the last whole triangle take no part: of seven indices, six are sorted and the
  // seventh stays where it is.
  const uint32_t triangles = indexCount > 0 ? static_cast<uint32_t>(indexCount) / 3 : 0;
  if (triangles == 0) return 0;
  const auto* indices = static_cast<const uint16_t*>(faces->GetData());
  uint32_t vertexCount = 0;
  const float* positions = CurrentPositions(&vertexCount);
  if (!indices || !positions) return 0;
  try {
    // The buffer is kept between calls and only grows, so entries past those filled in this call
    // are leftovers and must not be read.
    if (mSortBuffer.size() < triangles) mSortBuffer.resize(triangles);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  Matrix4x4 a, b, m;
  std::memcpy(a.m, world ? world : kIdentity, sizeof(a.m));
  std::memcpy(b.m, view ? view : kIdentity, sizeof(b.m));
  // The product goes into the second argument: m becomes world times view.
  MatrixMultiply(a, m, b);
  // Triangles that name a vertex beyond the positions keep their order
  // behind the sorted ones.
  uint32_t sorted = 0;
  std::vector<SortEntry> unsortable;
  for (uint32_t t = 0; t < triangles; ++t) {
    SortEntry entry{0.0f, {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]}};
    // An index equal to the vertex count is already out of range: with 4 vertices, 3 is the last
    // that may be looked up in positions.
    if (entry.indices[0] >= vertexCount || entry.indices[1] >= vertexCount || entry.indices[2] >= vertexCount) {
      unsortable.push_back(entry);
      continue;
    }
    float s[3] = {0, 0, 0};
    for (uint16_t index : entry.indices)
      for (int c = 0; c < 3; ++c) s[c] += positions[3 * index + c];
    // The key is the view depth of the sum of the three corners, not of their average. The missing
    // division and the single translation affect all triangles alike, so the order is the same.
    // With identity matrices, corners at depths 1, 2 and 3 give 6, and corners all at 5 give 15
    // and are drawn first.
    entry.depth = s[0] * m[2] + s[1] * m[6] + s[2] * m[10] + m[14];
    mSortBuffer[sorted++] = entry;
  }
  // The sort is stable so that triangles of equal depth keep their order from one call to the
  // next.
  std::stable_sort(mSortBuffer.begin(), mSortBuffer.begin() + sorted,
                   [](const SortEntry& l, const SortEntry& r) { return l.depth > r.depth; });
  std::vector<uint16_t> order;
  order.reserve(static_cast<size_t>(triangles) * 3);
  for (uint32_t t = 0; t < sorted; ++t) order.insert(order.end(), mSortBuffer[t].indices, mSortBuffer[t].indices + 3);
  for (const SortEntry& entry : unsortable) order.insert(order.end(), entry.indices, entry.indices + 3);
  // The same triangles go back in a new order, so the number of indices written never exceeds what
  // the array holds. The packed pointer read above is not to be used after this.
  WriteElements(faces, order.data(), static_cast<uint32_t>(order.size()), sizeof(uint16_t));
  return 0;
}

// ---- Crunch ---------------------------------------------------------------------------

int FaceSegmentImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass == 1) {
    // The count is taken afresh: arrays may have grown since it was cached.
    mVertexCount = 0;
    // A segment without vertices answers 1 before anything of it is registered.
    const int vertices = GetVertexCount();
    if (vertices == 0) return 1;
    bool layersFit = true;
    {
      ScopedIterator it(mTextureFragments, IteratorType::Read);
      if (it)
        for (it->First(); !it->IsEnd(); it->Next())
          if (auto* fragment = KindCastAs<TextureFragment>(static_cast<Element*>(it->GetCurrent())))
            if (Array* uvs = InterfaceOf<Array>(fragment->GetUVArray())) layersFit = uvs->GetCount() == vertices;
    }
    if (!layersFit) return 1;
    // Without a scene implementation pass 1 only gives its verdict, and pass 2 does nothing.
    if (!graph) return 0;
    graph->RegisterContainerEntries(mVertexSegments, 0);
    graph->RegisterContainerEntries(mTextureFragments, 0);
    graph->RegisterSlot(Kind::FaceArray, &mFaceArray, 1);
    graph->RegisterSlot(Kind::ColorArray, &mColorArray, 1);
    if (mColorArray && HasVertexAlpha() && mMaterial && mMaterial->GetMaterialTransparency() < 1.0f) {
      // A shared material is not changed behind its other users' backs.
      const float transparency = mMaterial->GetMaterialTransparency();
      // Ref holds the clone until SetMaterial has taken its own reference. When no clone can be
      // made, the segment goes on with the material it had.
      Ref<Material> copy(mMaterial->Clone());
      if (copy) {
        copy->SetMaterialTransparency(transparency);
        SetMaterial(copy.get());
      }
    }
    // This comes after the possible swap, so that the clone and not the shared material is
    // registered.
    if (mMaterial) graph->RegisterSlot(Kind::Material, &mMaterial, 1);
    return 0;
  }
  if (pass != 2) return 8;
  if (!graph) return 0;
  graph->RegisterSlot(Kind::ElementContainer, &mVertexSegments, 1);
  // Save indices and counts are noted here because Write stores these members and does not look at
  // the lists themselves. SaveIndexOf gives -1 for an absent array or material, which Decrunch
  // takes as nothing to resolve.
  mVertexSegmentListIndex = SaveIndexOf(mVertexSegments);
  mVertexSegmentCount = static_cast<uint32_t>(CountOf(mVertexSegments));
  graph->RegisterSlot(Kind::ElementContainer, &mTextureFragments, 1);
  mTextureFragmentListIndex = SaveIndexOf(mTextureFragments);
  mTextureFragmentCount = static_cast<uint32_t>(CountOf(mTextureFragments));
  mFaceArrayIndex = SaveIndexOf(mFaceArray);
  mColorArrayIndex = SaveIndexOf(mColorArray);
  mMaterialIndex = SaveIndexOf(mMaterial);
  return 0;
}

int FaceSegmentImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  // Relies on Read having filled the list indices and counts; the lists made by Init receive the
  // entries.
  graph->ResolveReferenceList(mVertexSegments, Kind::VertexSegment, mVertexSegmentListIndex,
                              static_cast<int>(mVertexSegmentCount), nullptr);
  graph->ResolveReferenceList(mTextureFragments, Kind::TextureFragment, mTextureFragmentListIndex,
                              static_cast<int>(mTextureFragmentCount), nullptr);
  if (mFaceArrayIndex != -1)
    SetFaceArray(KindCastAs<FaceArray>(graph->FindBySaveIndex(Kind::FaceArray, mFaceArrayIndex)));
  if (mColorArrayIndex != -1)
    SetColorArray(KindCastAs<ColorArray>(graph->FindBySaveIndex(Kind::ColorArray, mColorArrayIndex)));
  if (mMaterialIndex != -1) SetMaterial(KindCastAs<Material>(graph->FindBySaveIndex(Kind::Material, mMaterialIndex)));
  // The vertex list has just been refilled, so a count or sphere from before no longer holds.
  mVertexCount = 0;
  mRadius = -1.0f;
  return 0;
}

int FaceSegmentImp::Compare(Element* other) {
  auto* theirs = dynamic_cast<FaceSegmentImp*>(other);
  if (!theirs) return -1;
  // Compares the noted save indices and counts, not the contents behind them, so the answer means
  // something only once pass 2 or Read has set them on both sides.
  const bool same = mFaceArrayIndex == theirs->mFaceArrayIndex && mColorArrayIndex == theirs->mColorArrayIndex &&
                    mMaterialIndex == theirs->mMaterialIndex && mVertexSegmentCount == theirs->mVertexSegmentCount &&
                    mVertexSegmentListIndex == theirs->mVertexSegmentListIndex &&
                    mTextureFragmentCount == theirs->mTextureFragmentCount &&
                    mTextureFragmentListIndex == theirs->mTextureFragmentListIndex &&
                    mSrcBlend == theirs->mSrcBlend && mDestBlend == theirs->mDestBlend &&
                    mColorOperation == theirs->mColorOperation;
  return same ? 0 : -1;
}

// ---- IO ---------------------------------------------------------------------------------

int FaceSegmentImp::Read(Stream* stream, SceneGraph*) {
  int32_t fixed[7];
  // Seven 32-bit values make 28 bytes. A short read returns here before any member has changed.
  if (!stream || stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  mFaceArrayIndex = fixed[0];
  mColorArrayIndex = fixed[1];
  mMaterialIndex = fixed[2];
  mVertexSegmentCount = static_cast<uint32_t>(fixed[3]);
  mVertexSegmentListIndex = fixed[4];
  mTextureFragmentCount = static_cast<uint32_t>(fixed[5]);
  mTextureFragmentListIndex = fixed[6];
  // A tag that is absent leaves its member as it was, and an unknown tag is passed over.
  bool complete = ReadRecordGroup(stream, RecordGroup::kU16, [this](uint16_t tag, const unsigned char* value) {
    const int16_t v = GroupI16(value);
    switch (tag) {
      case kTagWorldSpace: mWorldSpace = v; break;
      case kTagSrcBlend: mSrcBlend = v; break;
      case kTagDestBlend: mDestBlend = v; break;
      case kTagColorOperation: mColorOperation = v; break;
      default: break;
    }
  });
  // This group and the next hold nothing the segment uses, but they must be stepped over to leave
  // the stream at the end of the record. After a failure the remaining groups are not attempted,
  // and what was read so far is kept.
  complete = complete && SkipRecordGroup(stream, RecordGroup::kU32);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kFourByte);
  return complete ? 0 : 1;
}

int FaceSegmentImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const int32_t fixed[7] = {mFaceArrayIndex,
                            mColorArrayIndex,
                            mMaterialIndex,
                            static_cast<int32_t>(mVertexSegmentCount),
                            mVertexSegmentListIndex,
                            static_cast<int32_t>(mTextureFragmentCount),
                            mTextureFragmentListIndex};
  stream->Write(fixed, kFixedRecordSize);
  RecordGroupWriter groups(stream);
  // Only values that differ from their fallback are written: world space 1 becomes an entry, 0 is
  // left out. Loading therefore depends on the reading segment still holding the same defaults.
  const struct {
    uint16_t tag;
    int16_t value, fallback;
  } values[] = {{kTagWorldSpace, mWorldSpace, 0},
                {kTagSrcBlend, mSrcBlend, kDefaultSrcBlend},
                {kTagDestBlend, mDestBlend, kDefaultDestBlend},
                {kTagColorOperation, mColorOperation, kDefaultColorOperation}};
  for (const auto& v : values)
    if (v.value != v.fallback) groups.U16(v.tag, v.value);
  // One End closes each of the three groups Read expects; the last two are empty but must be
  // present, or Read would run into the data that follows.
  groups.End();
  groups.End();
  groups.End();
  return stream->GetError();
}

}  // namespace MRV2
