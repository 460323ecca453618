#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The result of the walking physics' sphere queries against one mesh
/// (kind 169), kept as the mesh's attachment 3. Its operations are the
/// walking physics' own.
class InsideSphereResult : public Element {
public:
  static constexpr int kKind = Kind::InsideSphereResult;
};

}  // namespace MRV2
