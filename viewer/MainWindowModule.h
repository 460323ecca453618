#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The first module of every application (kind 153): owns the engine
/// window (the core's Window instance) and creates it when started, inside
/// the host's window or as a top-level window. Engine thread.
class MainWindowModule : public Element {
public:
  static constexpr int kKind = Kind::MainWindowModule;
};

}  // namespace MRV2
