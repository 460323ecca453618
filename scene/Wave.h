#pragma once

#include "core/Element.h"

namespace MRV2 {

/// An element of the scene record that holds two 32-bit values and is
/// written back unchanged (kind 41). It has no operation of its own.
/// Answers Crunch (6) and IO (13): its record is the two values, 8 raw
/// bytes (first, second).
class Wave : public Element {
public:
  static constexpr int kKind = Kind::Wave;
};

}  // namespace MRV2
