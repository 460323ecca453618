// Registration orders 73-93: methods that take any element (or none) and
// mostly read or change settings of the whole scene and the viewer.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/Core.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/Name.h"
#include "core/StringUtil.h"
#include "interfaces/MessageModule.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/SceneGraph.h"
#include "script/Arguments.h"
#include "script/NameMatcher.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

constexpr int kIdleTimeOption = 2;
constexpr int kRebuildVideoDevice = 11;

int SetName(Element* element, Arguments* arguments) {
  Name* name = InterfaceOf<Name>(element);
  const char* text = arguments->GetArgument(0)->GetString(nullptr);
  if (name && text) name->SetName(text);
  return 0;
}

int GetName(Element* element, Arguments*, Variant* result) {
  if (Name* name = InterfaceOf<Name>(element)) result->SetString(name->GetName());
  return 0;
}

int GetIndex(Element* element, Arguments*, Variant* result) {
  SceneGraph* scene = CurrentScene();
  if (!element || !scene) {
    result->SetInteger(-1);
    return 0;
  }
  // The scene walks its list of the element's kind up to the element, or
  // through the whole list when the element is not in it: charged to the run.
  const int index = scene->GetElementIndex(element);
  ChargeRunSteps(index >= 0 ? index + 1LL : CountElementsOfKind(scene, element->GetKind()));
  result->SetInteger(index);
  return 0;
}

/// One colour channel scaled in single precision, truncated toward zero and
/// cut to its low 8 bits.
uint32_t ScaleChannel(uint32_t channel, float scale) {
  float y = (static_cast<float>(channel) / 255.0f) * scale;
  float scaled = std::trunc(y * 255.0f);
  // Values no 64-bit integer holds (and NaN) have no low bits to keep.
  if (!(std::fabs(scaled) < 9.2e18f)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(scaled)) & 0xFFu;
}

int GetScaledColor(Element*, Arguments* arguments, Variant* result) {
  auto colour = static_cast<uint32_t>(arguments->GetArgument(0)->GetInteger(0));
  float scale = arguments->GetArgument(1)->GetFloat(1.0f);
  uint32_t packed = 0xFF000000u | ScaleChannel((colour >> 16) & 0xFF, scale) << 16 |
                    ScaleChannel((colour >> 8) & 0xFF, scale) << 8 | ScaleChannel(colour & 0xFF, scale);
  result->SetInteger(static_cast<int32_t>(packed));
  return 0;
}

template <int K>
int CountOfKind(Element*, Arguments*, Variant* result) {
  if (SceneGraph* scene = CurrentScene()) result->SetInteger(CountElementsOfKind(scene, K));
  return 0;
}

int GetBitmapCount(Element*, Arguments*, Variant* result) {
  SceneGraph* scene = CurrentScene();
  if (!scene) return 0;
  Core* core = CurrentCore();
  if (auto* util = KindCastAs<SceneGraphUtil>(core->GetInstance(Kind::SceneGraphUtil)))
    util->CollectSceneBitmaps(scene);
  result->SetInteger(CountElementsOfKind(scene, Kind::Bitmap));
  return 0;
}

/// The number of scene elements of the named kind (caseless), counting only
/// names matching pattern when one is given.
int CountByKindName(SceneGraph* scene, const char* kindName, const char* pattern) {
  Core* core = CurrentCore();
  StringUtil* strings = GetStringUtil();
  if (!core || !strings || !kindName) return 0;
  int kind = -1;
  for (int k = 0; k < SceneGraph::kKindListCount; ++k) {
    const char* name = core->GetKindName(k);
    if (name && strings->CompareNoCase(name, kindName) == 0) {
      kind = k;
      break;
    }
  }
  if (kind <= 0) return 0;
  Iterator* list = scene->GetList(kind, 1);
  if (!list) return 0;
  int count = 0;
  if (!pattern) {
    count = list->GetCount();
  } else {
    // Each match is charged to the run's steps by the bytes it reads of the
    // name; the pattern is prepared once.
    NameMatcher names(pattern);
    for (list->First(); !list->IsEnd(); list->Next())
      if (names.Matches(static_cast<Element*>(list->GetCurrent()))) ++count;
  }
  scene->ReleaseList(kind, &list);
  return count;
}

int GetSceneCount(Element*, Arguments* arguments, Variant* result) {
  SceneGraph* scene = CurrentScene();
  if (!scene) return 0;
  const char* kindName = arguments->GetArgument(0)->GetString(nullptr);
  const char* pattern = arguments->GetArgument(1)->GetString(nullptr);
  result->SetInteger(CountByKindName(scene, kindName, pattern));
  return 0;
}

ModuleContainer* Modules() {
  Core* core = CurrentCore();
  return core ? KindCastAs<ModuleContainer>(core->GetInstance(Kind::ModuleContainer)) : nullptr;
}

Host* PageHost() {
  ModuleContainer* modules = Modules();
  return modules ? modules->GetHost() : nullptr;
}

/// Reads a page parameter of the host into result (nothing without one).
template <const char* const* Property>
int GetHostProperty(Element*, Arguments*, Variant* result) {
  Host* host = PageHost();
  if (!host) return 0;
  int value = 0;
  host->GetIntProperty(*Property, &value);
  result->SetInteger(value);
  return 0;
}

/// Sets a page parameter of the host, then asks the engine window to
/// rebuild the video device.
template <const char* const* Property>
int SetHostProperty(Element*, Arguments* arguments, Variant* = nullptr) {
  int value = arguments->GetArgument(0)->GetInteger(0);
  if (Host* host = PageHost()) host->SetIntProperty(*Property, value);
  ModuleContainer* modules = Modules();
  if (auto* messages = modules ? KindCastAs<MessageModule>(modules->FindModule(Kind::MessageModule)) : nullptr)
    messages->PostCommand(kRebuildVideoDevice);
  return 0;
}

constexpr const char* kRealtimeAntialias = "realtimeantialias";
constexpr const char* kAntialiasPasses = "antialiaspasses";

int SetRealtimeAntialias(Element* element, Arguments* arguments) {
  return SetHostProperty<&kRealtimeAntialias>(element, arguments);
}

int SetAntialiasPasses(Element* element, Arguments* arguments) {
  return SetHostProperty<&kAntialiasPasses>(element, arguments);
}

int GetTimeBeforeIdle(Element*, Arguments*, Variant* result) {
  SceneGraph* scene = CurrentScene();
  if (!scene) return 0;
  int value = 0;
  if (!scene->GetIntegerOption(kIdleTimeOption, &value)) value = 0;
  result->SetInteger(value);
  return 0;
}

int SetTimeBeforeIdle(Element*, Arguments* arguments) {
  if (SceneGraph* scene = CurrentScene()) scene->SetIntegerOption(kIdleTimeOption, arguments->GetArgument(0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

}  // namespace

void RegisterSceneWideMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           MethodRow("SetName", "s", 0, &SetName),
                           ResultRow("GetName", "", 0, &GetName),
                           ResultRow("GetIndex", "", 0, &GetIndex),
                           ResultRow("GetScaledColor", "nf", 0, &GetScaledColor),
                           ResultRow("GetNodeCount", "", 0, &CountOfKind<Kind::Node>),
                           ResultRow("GetViewportCount", "", 0, &CountOfKind<Kind::Viewport>),
                           ResultRow("GetCameraCount", "", 0, &CountOfKind<Kind::Camera>),
                           ResultRow("GetLightCount", "", 0, &CountOfKind<Kind::Light>),
                           ResultRow("GetMeshCount", "", 0, &CountOfKind<Kind::Mesh>),
                           ResultRow("GetLODCount", "", 0, &CountOfKind<Kind::DiscreteLOD>),
                           ResultRow("GetPlanToolCount", "", 0, &CountOfKind<Kind::BPlanTool>),
                           ResultRow("GetBitmapCount", "", 0, &GetBitmapCount),
                           ResultRow("GetNodeDistEventCount", "", 0, &CountOfKind<Kind::NodeDistEvent>),
                           ResultRow("GetAnimationCount", "", 0, &CountOfKind<Kind::Animation>),
                           ResultRow("GetSceneCount", "s?", 0, &GetSceneCount),
                           ResultRow("GetRealtimeAntialias", "", 0, &GetHostProperty<&kRealtimeAntialias>),
                           MethodRow("SetRealtimeAntialias", "n", 0, &SetRealtimeAntialias),
                           ResultRow("GetAntialiasPasses", "", 0, &GetHostProperty<&kAntialiasPasses>),
                           MethodRow("SetAntialiasPasses", "n", 0, &SetAntialiasPasses),
                           ResultRow("GetTimeBeforeIdle", "", 0, &GetTimeBeforeIdle),
                           MethodRow("SetTimeBeforeIdle", "n", 0, &SetTimeBeforeIdle),
                       });
}

}  // namespace MRV2
