#pragma once

#include "core/Core.h"

namespace MRV2 {

/// Adds the drawing device's kinds to a table: the video driver (102) and
/// the device bitmap (109).
void RegisterVideoKinds(CreatorTable& table);

}  // namespace MRV2
