// A text report of every building plan of a scene: floors, points, walls,
// holes, the room tree and the nodes built under each plan node. Used by
// mrvplan and the tests that compare plans before and after a save.
#pragma once

#include <string>

namespace MRV2 {

class SceneGraph;

/// The report of every plan tool of scene, one line per item, numbers as
/// %.6g, names with each byte outside 0x21-0x7E and the backslash written
/// as \xHH (lower-case hex), and "-" for what is missing. With geometry, each node's vertices,
/// triangles and material follow its line. Engine thread.
std::string DescribePlans(SceneGraph* scene, bool geometry);

}  // namespace MRV2
