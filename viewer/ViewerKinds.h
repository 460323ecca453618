#pragma once

#include "core/Core.h"

namespace MRV2 {

/// Adds the viewer runtime's kinds to a table: the window (103), the screen
/// (107), the module container (146), the viewer factory (149) and the main
/// window module (153).
void RegisterViewerKinds(CreatorTable& table);

}  // namespace MRV2
