#pragma once

#include "core/Core.h"

namespace MRV2 {

/// Adds the viewer runtime's kinds to a table: the window (103), the screen
/// (107), the module container (146), the viewer factory (149), the main
/// window module (153), the event manager (179), the input manager (158),
/// mouse (114), keyboard (113), event handler (163), cursor handler (180),
/// message module (150), script module (152), renderer (108), viewer module
/// (148), geometry utility (111), ray intersection (117), group cache (24),
/// selection (165), the HTTP stream (22), the multi-user client (166), the
/// player (167), the upload module (170) and the form poster (172).
void RegisterViewerKinds(CreatorTable& table);

}  // namespace MRV2
