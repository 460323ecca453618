// Content hung under a node of the shown scene from a scene file of its own
// (a level of detail's level, a node's external content) may itself name
// such files. A file the node already lies in is never hung under it again,
// so content that names itself, or files that name each other, come to an
// end; and no tree grows deeper than a loaded scene may be.
#pragma once

namespace MRV2 {

class Node;
class SceneGraph;

/// Whether the scene loaded from file (content, when already loaded) may be
/// hung under node of scene. False when file is, by any spelling of its
/// path or through a link, scene's own file or the file of a level of
/// detail or of external content that node lies in; or when content's node
/// tree below node would reach deeper than a loaded tree may
/// (LoadLimits::kNodeDepth). Engine thread.
bool MayNestContent(SceneGraph* scene, Node* node, const char* file, SceneGraph* content);

}  // namespace MRV2
