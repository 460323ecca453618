// Builders for the geometry tests: a face segment with its vertex blocks,
// texture layers, faces and colours, made through the Core.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Iterator.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Matrix.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"
#include "tests/scene/SceneTestSupport.h"

namespace MRV2Test {

/// A FaceSegment under construction; what it adds is held by the segment.
struct SegmentBuilder {
  MRV2::Core* core;
  MRV2::Ref<MRV2::FaceSegment> segment;

  explicit SegmentBuilder(MRV2::Core* c) : core(c), segment(Make<MRV2::FaceSegment>(c)) {}

  MRV2::FaceSegment* operator->() const { return segment.get(); }
  MRV2::FaceSegment* get() const { return segment.get(); }

  /// Appends a VertexSegment with these positions (and normals), placed by
  /// node.
  MRV2::VertexSegment* AddBlock(const std::vector<MRV2::Vector3>& positions, MRV2::Node* node = nullptr,
                                const std::vector<MRV2::Vector3>& normals = {}) {
    auto block = Make<MRV2::VertexSegment>(core);
    if (!positions.empty()) {
      auto array = Make<MRV2::PositionArray>(core);
      for (const auto& p : positions) array->AppendValue(p.x, p.y, p.z);
      block->SetPositionArray(array.get());
    }
    if (!normals.empty()) {
      auto array = Make<MRV2::NormalArray>(core);
      for (const auto& n : normals) array->AppendValue(n.x, n.y, n.z);
      block->SetNormalArray(array.get());
    }
    block->SetNode(node);
    MRV2::Iterator* it = segment->GetVertexSegments(MRV2::IteratorType::Edit);
    it->Append(static_cast<MRV2::Element*>(block.get()));
    segment->ReleaseVertexSegments(&it);
    return block.get();
  }

  /// Appends a texture layer with uvCount coordinates (none for -1) and
  /// texture.
  MRV2::TextureFragment* AddLayer(int uvCount, MRV2::Texture* texture = nullptr) {
    auto layer = Make<MRV2::TextureFragment>(core);
    if (uvCount >= 0) {
      auto uvs = Make<MRV2::UVArray>(core);
      for (int i = 0; i < uvCount; ++i) uvs->AppendValue(static_cast<float>(i), 0);
      layer->SetUVArray(uvs.get());
    }
    layer->SetTexture(texture);
    MRV2::Iterator* it = segment->GetTextureFragments(MRV2::IteratorType::Edit);
    it->Append(static_cast<MRV2::Element*>(layer.get()));
    segment->ReleaseTextureFragments(&it);
    return layer.get();
  }

  MRV2::FaceArray* SetFaces(const std::vector<int>& indices, int argument = 0) {
    auto faces = Make<MRV2::FaceArray>(core, argument);
    for (int i : indices) faces->AppendValue(static_cast<uint16_t>(i));
    segment->SetFaceArray(faces.get());
    return faces.get();
  }

  MRV2::ColorArray* SetColours(const std::vector<uint32_t>& colours) {
    auto array = Make<MRV2::ColorArray>(core);
    for (uint32_t c : colours) array->AppendValue(c);
    segment->SetColorArray(array.get());
    return array.get();
  }
};

/// The indices of a face array, in order.
inline std::vector<int> IndicesOf(MRV2::FaceArray* faces) {
  std::vector<int> out;
  const auto* data = faces ? static_cast<const uint16_t*>(faces->GetData()) : nullptr;
  for (int i = 0; data && i < faces->GetCount(); ++i) out.push_back(data[i]);
  return out;
}

/// The colours of a colour array, in order.
inline std::vector<uint32_t> ColoursOf(MRV2::ColorArray* colours) {
  const auto* data = static_cast<const uint32_t*>(colours->GetData());
  return data ? std::vector<uint32_t>(data, data + colours->GetCount()) : std::vector<uint32_t>();
}

/// A node whose world matrix is m.
inline MRV2::Ref<MRV2::Node> NodeAt(MRV2::Core* core, const std::vector<float>& m) {
  auto node = Make<MRV2::Node>(core);
  node->SetWorldMatrixData(m.data());
  return node;
}

}  // namespace MRV2Test
