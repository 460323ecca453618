// The scene library's entries of a creator table.
#include "scene/SceneKinds.h"

#include "core/Core.h"
#include "scene/AnimationImp.h"
#include "scene/InterpolationManagerImp.h"
#include "scene/MatrixImp.h"
#include "scene/NodeImp.h"
#include "scene/QuaternionImp.h"
#include "scene/SceneGraphImp.h"
#include "scene/TranslationImp.h"

namespace MRV2 {

void RegisterSceneKinds(CreatorTable& table) {
  table.Set(Kind::SceneGraph, &MakeElement<SceneGraphImp>);
  table.Set(Kind::Node, &MakeElement<NodeImp>);
  table.Set(Kind::Matrix, &MakeElement<MatrixImp>);
  table.Set(Kind::Quaternion, &MakeElement<QuaternionImp>);
  table.Set(Kind::Translation, &MakeElement<TranslationImp>);
  table.Set(Kind::Animation, &MakeElement<AnimationImp>);
  table.Set(Kind::InterpolationManager, &MakeElement<InterpolationManagerImp>);
}

}  // namespace MRV2
