// The line every tool prints for a scene file that did not load: the same
// reason for the same file, whichever tool loaded it.
#pragma once

#include <string>

#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"

namespace MrvTools {

/// What went wrong with the load of file into scene, to follow "TOOL: ":
/// "FILE: beyond the load limits" when the load went past one of its
/// limits (what it unpacks, makes, decodes or builds, or memory that could
/// not be had), "FILE: its load was stopped" when a stop request ended
/// it part way, else "FILE is not a scene file or is damaged".
inline std::string SceneLoadFailure(MRV2::SceneGraph* scene, const std::string& file) {
  MRV2::SceneGraphImp* graph = MRV2::SceneGraphImpOf(scene);
  if (graph && graph->LoadStopped()) return file + ": its load was stopped";
  if (graph && graph->LoadOverLimit()) return file + ": beyond the load limits";
  return file + " is not a scene file or is damaged";
}

}  // namespace MrvTools
