#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The factory of the viewer application (kind 149): answers AppFactory
/// (interface id 33). Made by the host, not a singleton.
class ViewerFactory : public Element {
public:
  static constexpr int kKind = Kind::ViewerFactory;
};

}  // namespace MRV2
