// Content merged into the page's shown scene from scene files of its own (a
// level of detail's level, a node's external content) is a copy charged to
// one total of that scene (LoadLimits::kPageMergedPieces): levels that name
// further levels, in whatever files, come to an end once the scene holds
// that much merged content, and a merge costs what it brings, never what
// the scene holds already. The scene the page loads next starts anew.
#pragma once

#include <cstdint>

namespace MRV2 {

class Node;
class SceneGraph;

/// Pieces charged to merged content in tree, tree's own charge included
/// (0 for null): what taking tree out of scene gives back. Walks tree.
/// Engine thread.
int64_t MergedContentIn(SceneGraph* scene, Node* tree);
/// Pieces charged to merged content in the trees below node: what taking
/// node's children out of scene gives back. Walks those trees. Engine
/// thread.
int64_t MergedContentBelow(SceneGraph* scene, Node* node);
/// Whether a copy of content fits in what is left of scene's total once
/// freed pieces (those of content the caller takes out for it) are given
/// back. Engine thread.
bool MergedContentFits(SceneGraph* scene, SceneGraph* content, int64_t freed);
/// Merges a copy of content into scene (MergeScene with copy 1) and charges
/// its root the pieces it brings, when they fit (MergedContentFits with
/// freed). 0 merged, *rootOut the copy's root (null when content has
/// none); 1 refused (or memory for the copy ran out), nothing made,
/// *rootOut null. Engine thread.
int MergeContentCopy(SceneGraph* scene, SceneGraph* content, int64_t freed, Node** rootOut);

}  // namespace MRV2
