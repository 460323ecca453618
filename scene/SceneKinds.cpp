// The scene library's entries of a creator table.

#include "core/Core.h"
#include "scene/AnimationImp.h"
#include "scene/BitmapImp.h"
#include "scene/CameraFrameImp.h"
#include "scene/CameraImp.h"
#include "scene/ColorArrayImp.h"
#include "scene/DiscreteLODImp.h"
#include "scene/FaceArrayImp.h"
#include "scene/FaceSegmentImp.h"
#include "scene/FileImp.h"
#include "scene/InterpolationManagerImp.h"
#include "scene/LODRangeInfoImp.h"
#include "scene/LightFrameImp.h"
#include "scene/LightImp.h"
#include "scene/MaterialImp.h"
#include "scene/MatrixImp.h"
#include "scene/MeshFrameImp.h"
#include "scene/MeshImp.h"
#include "scene/NodeDistEventImp.h"
#include "scene/NodeImp.h"
#include "scene/NormalArrayImp.h"
#include "scene/PositionArrayImp.h"
#include "scene/PrimitiveSphereImp.h"
#include "scene/QuaternionImp.h"
#include "scene/SGOptimizerImp.h"
#include "scene/SceneGraphImp.h"
#include "scene/SceneKinds.h"
#include "scene/TextBitmapImp.h"
#include "scene/TextureFragmentImp.h"
#include "scene/TextureImp.h"
#include "scene/TranslationImp.h"
#include "scene/UVArrayImp.h"
#include "scene/VertexSegmentImp.h"
#include "scene/ViewportFrameImp.h"
#include "scene/ViewportImp.h"
#include "scene/WaveImp.h"

namespace MRV2 {

// Each line stores the address of a MakeElement instantiation under a kind, so filling the table
// constructs no element. The instantiations need the complete classes, which is why the
// implementation headers are included here. A new kind needs its header above and a line below. No
// kind is named twice, so the order of the lines carries no meaning.
void RegisterSceneKinds(CreatorTable& table) {
  table.Set(Kind::SceneGraph, &MakeElement<SceneGraphImp>);
  table.Set(Kind::Node, &MakeElement<NodeImp>);
  // The class under this kind has to be a Matrix: SceneGraphImp::ResolveReferenceList casts the
  // element it creates for it without a check. It also looks for a MatrixImp behind the copy, and
  // a different class would lose the rotation kept from the file.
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
  table.Set(Kind::Mesh, &MakeElement<MeshImp>);
  table.Set(Kind::MeshFrame, &MakeElement<MeshFrameImp>);
  table.Set(Kind::FaceSegment, &MakeElement<FaceSegmentImp>);
  table.Set(Kind::VertexSegment, &MakeElement<VertexSegmentImp>);
  table.Set(Kind::TextureFragment, &MakeElement<TextureFragmentImp>);
  table.Set(Kind::PositionArray, &MakeElement<PositionArrayImp>);
  table.Set(Kind::NormalArray, &MakeElement<NormalArrayImp>);
  table.Set(Kind::UVArray, &MakeElement<UVArrayImp>);
  table.Set(Kind::ColorArray, &MakeElement<ColorArrayImp>);
  table.Set(Kind::FaceArray, &MakeElement<FaceArrayImp>);
  table.Set(Kind::PrimitiveSphere, &MakeElement<PrimitiveSphereImp>);
  table.Set(Kind::File, &MakeElement<FileImp>);
  table.Set(Kind::Wave, &MakeElement<WaveImp>);
  // TextBitmapImp::Render creates its enlarged temporary under this kind for antialias modes 1 and
  // 2, and answers false when it gets no Bitmap back.
  table.Set(Kind::Bitmap, &MakeElement<BitmapImp>);
  table.Set(Kind::DiscreteLOD, &MakeElement<DiscreteLODImp>);
  table.Set(Kind::LODRangeInfo, &MakeElement<LODRangeInfoImp>);
  table.Set(Kind::SGOptimizer, &MakeElement<SGOptimizerImp>);
  // The implementation behind this kind creates an element of kind Bitmap while it renders, so it
  // depends on that kind being creatable as well.
  table.Set(Kind::TextBitmap, &MakeElement<TextBitmapImp>);
}

}  // namespace MRV2
