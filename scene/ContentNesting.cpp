#include "scene/ContentNesting.h"

#include <utility>
#include <vector>

#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/LoadLimits.h"
#include "platform/File.h"
#include "scene/DiscreteLODImp.h"
#include "scene/Node.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {

constexpr int kDepthLimit = LoadLimits::kNodeDepth;

bool Same(const char* a, const char* b) { return a && *a && b && *b && Platform::SameFile(a, b); }

/// Whether a level of detail attached to holder has level as its level
/// root, loaded from file.
bool LevelFrom(Node* holder, Node* level, const char* file) {
  bool found = false;
  Iterator* it = holder->GetElements(IteratorType::Read);
  if (!it) return false;
  for (it->First(); !it->IsEnd() && !found; it->Next()) {
    auto* lod = KindCastAs<DiscreteLODImp>(static_cast<Element*>(it->GetCurrent()));
    found = lod && lod->GetLevelRoot() == level && Same(lod->LevelFile().c_str(), file);
  }
  holder->ReleaseElements(&it);
  return found;
}

/// Whether file is the shown scene's own or that of content node lies in:
/// a level hung under an ancestor, or an ancestor's external content.
bool AmongAncestors(SceneGraph* scene, Node* node, const char* file) {
  if (Same(scene->GetFileName(), file)) return true;
  int steps = 0;
  for (Node *below = node, *at = node ? node->GetParent() : nullptr; at && steps <= kDepthLimit;
       below = at, at = at->GetParent(), ++steps) {
    if (LevelFrom(at, below, file)) return true;
    const char* path = at->GetExternalResourcePath();
    SceneGraph* content = path && *path ? scene->FindSubScene(path) : nullptr;
    if (content && Same(content->GetFileName(), file)) return true;
  }
  return false;
}

/// Nodes from node up to its tree's root, both counted; past kDepthLimit
/// the count stops.
int DepthOf(Node* node) {
  int depth = 0;
  for (Node* at = node; at && depth <= kDepthLimit; at = at->GetParent()) ++depth;
  return depth;
}

/// Nodes on the longest way down from root, both ends counted; the walk
/// stops past limit.
int TreeDepth(Node* root, int limit) {
  int deepest = 0;
  std::vector<std::pair<Node*, int>> pending;
  if (root) pending.emplace_back(root, 1);
  while (!pending.empty() && deepest <= limit) {
    const auto [at, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    Iterator* it = at->GetChildNodes(IteratorType::Read);
    if (!it) continue;
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* child = KindCastAs<Node>(static_cast<Element*>(it->GetCurrent()))) pending.emplace_back(child, depth + 1);
    at->ReleaseChildNodes(&it);
  }
  return deepest;
}

}  // namespace

bool MayNestContent(SceneGraph* scene, Node* node, const char* file, SceneGraph* content) {
  if (!scene || !file || !*file) return false;
  if (AmongAncestors(scene, node, file)) return false;
  if (!content) return true;
  const int above = DepthOf(node);
  return above + TreeDepth(content->GetSceneRoot(), kDepthLimit - above) <= kDepthLimit;
}

}  // namespace MRV2
