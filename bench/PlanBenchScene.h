// The scene the plan benchmarks build in: a Core of their own with the scene,
// script and plan kinds, a scene with a root, the construction service and
// one plan tool of one empty floor.
#pragma once

#include <cstring>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Name.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/PlanKinds.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"

namespace PlanBench {

/// A new element of T's kind (unreferenced).
template <class T>
T* New(MRV2::Core* core, int argument = 0) {
  return static_cast<T*>(core->Create(T::kKind, argument));
}

/// The Core is bound to the thread that makes the scene; the destructor
/// binds it again to clean up.
struct PlanScene {
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  MRV2::Ref<MRV2::SceneGraph> scene;
  MRV2::Ref<MRV2::SceneGraphUtil> util;
  MRV2::BPlanTool* tool = nullptr;
  MRV2::BFloor* floor = nullptr;

  explicit PlanScene(const char* toolName) {
    using namespace MRV2;
    RegisterSceneKinds(Imp(core)->Creators());
    RegisterScriptKinds(Imp(core)->Creators());
    RegisterPlanKinds(Imp(core)->Creators());
    scene = Ref<SceneGraph>(New<SceneGraph>(core));
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetSceneRoot(New<Node>(core));
    util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core));
    tool = KindCastAs<BPlanTool>(scene->CreateElement(Kind::BPlanTool, toolName));
    Ref<BFloor> made(New<BFloor>(core));
    floor = made.get();
    floor->SetPlanTool(tool);
    Iterator* floors = tool->GetFloors(IteratorType::Edit);
    floors->Append(floor);
    tool->ReleaseFloors(&floors);
  }
  ~PlanScene() {
    MRV2::BindCore(core);
    util.Reset();
    scene->CleanUp();
    core->SetInstance(MRV2::Kind::SceneGraph, nullptr);
    scene.Reset();
    core->Release();
    MRV2::BindCore(nullptr);
  }
  PlanScene(const PlanScene&) = delete;
  PlanScene& operator=(const PlanScene&) = delete;
  /// Asks every part of the floor to be made again, and builds.
  void Build() {
    MRV2::BindCore(core);
    floor->SetRebuild(1, 4);
    floor->SetRebuild(2, 1);
    tool->Build();
  }
  /// The room floor meshes the scene holds (nodes named "Floor").
  int FloorNodes() {
    using namespace MRV2;
    int count = 0;
    Iterator* nodes = scene->GetList(Kind::Node, IteratorType::Read);
    if (!nodes) return count;
    for (nodes->First(); !nodes->IsEnd(); nodes->Next()) {
      Name* name = InterfaceOf<Name>(static_cast<Element*>(nodes->GetCurrent()));
      const char* text = name ? name->GetName() : nullptr;
      count += text && std::strcmp(text, "Floor") == 0;
    }
    scene->ReleaseList(Kind::Node, &nodes);
    return count;
  }
};

}  // namespace PlanBench
