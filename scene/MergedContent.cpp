/*
 * Bounds how much merged content a scene may hold by charging each copy's pieces to its root.
 * MergeContentCopy checks the fit, merges, then charges, and takes the copy out again if the
 * charge is refused; the two sums tell a caller how much removing content would free. A scene
 * without a SceneGraphImp is neither limited nor charged.
 */
#include "scene/MergedContent.h"

#include "scene/Node.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {

/// Pieces a copy of content brings.
int64_t CopyPiecesOf(SceneGraph* content) {
  SceneGraphImp* imp = SceneGraphImpOf(content);
  return imp ? imp->CopyPieces() : 0;
}

}  // namespace

int64_t MergedContentIn(SceneGraph* scene, Node* tree) {
  SceneGraphImp* imp = SceneGraphImpOf(scene);
  // A total of zero answers without walking the tree.
  if (!imp || !tree || imp->MergedPieces() == 0) return 0;
  return imp->MergedChargeOf(tree) + imp->MergedPiecesBelow(tree);
}

int64_t MergedContentBelow(SceneGraph* scene, Node* node) {
  SceneGraphImp* imp = SceneGraphImpOf(scene);
  return imp && node && imp->MergedPieces() != 0 ? imp->MergedPiecesBelow(node) : 0;
}

bool MergedContentFits(SceneGraph* scene, SceneGraph* content, int64_t freed) {
  SceneGraphImp* imp = SceneGraphImpOf(scene);
  return !imp || imp->MergedPiecesFit(CopyPiecesOf(content), freed);
}

int MergeContentCopy(SceneGraph* scene, SceneGraph* content, int64_t freed, Node** rootOut) {
  if (rootOut) *rootOut = nullptr;
  if (!scene) return 1;
  SceneGraphImp* imp = SceneGraphImpOf(scene);
  const int64_t pieces = CopyPiecesOf(content);
  if (imp && !imp->MergedPiecesFit(pieces, freed)) return 1;
  Node* root = nullptr;
  // The marks must be taken before MergeScene runs, as TakeOutCopy needs them to undo it.
  const SceneGraphImp::CopyMarks marks = imp ? imp->MarkCopy() : SceneGraphImp::CopyMarks();
  // Memory that runs out refuses the copy as the total does.
  if (scene->MergeScene(content, 1, &root) != 0) return 1;
  if (imp && !imp->ChargeMergedRoot(root, pieces)) {
    imp->TakeOutCopy(marks);
    return 1;
  }
  if (rootOut) *rootOut = root;
  return 0;
}

}  // namespace MRV2
