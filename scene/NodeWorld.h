// The world matrix of a node as a value.
#pragma once

#include <cstring>

#include "core/Math3D.h"
#include "scene/Node.h"

namespace MRV2 {

/// node's cached world matrix; identity for a null node or one without
/// matrix data. Engine thread only, as the node.
inline Matrix4x4 WorldOf(Node* node) {
  Matrix4x4 m;
  if (const float* data = node ? node->GetWorldMatrixData() : nullptr)
    std::memcpy(m.m, data, sizeof(m.m));
  else
    MatrixIdentity(m);
  return m;
}

}  // namespace MRV2
