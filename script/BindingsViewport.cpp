// Registration orders 144-148: Viewport methods.
#include "scene/SceneGraph.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// The renderer draws this viewport from now on.
int SetCurrentViewport(Element* element, Arguments*) {
  if (SceneGraph* scene = CurrentScene()) scene->SetCurrentViewport(KindCastAs<Viewport>(element));
  RequestSceneRedraw();
  return 0;
}

int GetCurrentViewport(Element* element, Arguments*, Variant* result) {
  if (SceneGraph* scene = CurrentScene()) result->SetInteger(element && scene->GetCurrentViewport() == element ? 1 : 0);
  return 0;
}

/// A new frame covers the whole window with the colours of a new
/// viewport's frame.
void PrepareViewportFrame(Element* frame) { SetNewViewportFrameSettings(KindCastAs<ViewportFrame>(frame)); }

/// Without a count, a viewport that has no frame gets its first one and
/// one that has frames keeps them as they are.
int AppendViewportFrames(Element* element, Arguments* arguments) {
  int count = arguments->GetArgument(0)->GetInteger(-1);
  if (count == -1) count = CountFrames(element) == 0 ? 1 : 0;
  AppendFrames(element, Kind::ViewportFrame, count, &PrepareViewportFrame);
  return 0;
}

/// Without both arguments every frame goes.
int RemoveViewportFrames(Element* element, Arguments* arguments) {
  int first = arguments->GetArgument(0)->GetInteger(-1);
  int count = arguments->GetArgument(1)->GetInteger(-1);
  if (first == -1 && count == -1) {
    first = 0;
    count = CountFrames(element);
  }
  RemoveFrames(element, first, count);
  return 0;
}

}  // namespace

void RegisterViewportMethods(ScriptEngine* engine) {
  constexpr int V = Kind::Viewport;
  RegisterRows(engine, {
                           MethodRow("SetCurrentViewport", "", V, &SetCurrentViewport),
                           ResultRow("GetCurrentViewport", "", V, &GetCurrentViewport),
                           ResultRow("GetViewportFrameCount", "", V, &FrameCountMethod),
                           MethodRow("AppendViewportFrames", "?", V, &AppendViewportFrames),
                           MethodRow("RemoveViewportFrames", "??", V, &RemoveViewportFrames),
                       });
}

}  // namespace MRV2
