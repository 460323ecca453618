// The scene library's entries of a creator table.
#include "scene/SceneKinds.h"

#include "core/Core.h"
#include "scene/AnimationImp.h"
#include "scene/BitmapImp.h"
#include "scene/CameraFrameImp.h"
#include "scene/CameraImp.h"
#include "scene/InterpolationManagerImp.h"
#include "scene/LightFrameImp.h"
#include "scene/LightImp.h"
#include "scene/MaterialImp.h"
#include "scene/MatrixImp.h"
#include "scene/NodeDistEventImp.h"
#include "scene/NodeImp.h"
#include "scene/QuaternionImp.h"
#include "scene/SceneGraphImp.h"
#include "scene/TextureImp.h"
#include "scene/TranslationImp.h"
#include "scene/ViewportFrameImp.h"
#include "scene/ViewportImp.h"

namespace MRV2 {

void RegisterSceneKinds(CreatorTable& table) {
  table.Set(Kind::SceneGraph, &MakeElement<SceneGraphImp>);
  table.Set(Kind::Node, &MakeElement<NodeImp>);
  table.Set(Kind::Matrix, &MakeElement<MatrixImp>);
  table.Set(Kind::Quaternion, &MakeElement<QuaternionImp>);
  table.Set(Kind::Translation, &MakeElement<TranslationImp>);
  table.Set(Kind::Animation, &MakeElement<AnimationImp>);
  table.Set(Kind::InterpolationManager, &MakeElement<InterpolationManagerImp>);
  table.Set(Kind::Material, &MakeElement<MaterialImp>);
  table.Set(Kind::Texture, &MakeElement<TextureImp>);
  table.Set(Kind::Light, &MakeElement<LightImp>);
  table.Set(Kind::LightFrame, &MakeElement<LightFrameImp>);
  table.Set(Kind::Viewport, &MakeElement<ViewportImp>);
  table.Set(Kind::ViewportFrame, &MakeElement<ViewportFrameImp>);
  table.Set(Kind::Camera, &MakeElement<CameraImp>);
  table.Set(Kind::CameraFrame, &MakeElement<CameraFrameImp>);
  table.Set(Kind::NodeDistEvent, &MakeElement<NodeDistEventImp>);
  table.Set(Kind::Bitmap, &MakeElement<BitmapImp>);
}

}  // namespace MRV2
