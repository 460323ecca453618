/*
 * Watches pairs of nodes and reports when their distance crosses a limit. Each pass walks the
 * scene's list, measures the distance between the two world positions and compares the result with
 * the state flag kept in the element, so an event fires on a change and not on each pass.
 */
#include "viewer/DistanceEvents.h"

#include <cmath>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "interfaces/EventManager.h"
#include "scene/Node.h"
#include "scene/NodeDistEvent.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {

constexpr int kEventEnter = 8;
constexpr int kEventExit = 9;

}  // namespace

int UpdateDistanceEvents(Core* core, SceneGraph* scene) {
  auto* events = core ? KindCastAs<EventManager>(core->GetInstance(Kind::EventManager)) : nullptr;
  if (!events || !scene) return 0;
  const bool enter = events->GetEventEnabled(kEventEnter) == 1;
  const bool exit = events->GetEventEnabled(kEventExit) == 1;
  // Returning here leaves the state flags as they were, so a later pass compares against the last
  // one that ran.
  if (!enter && !exit) return 0;
  Iterator* it = scene->GetList(Kind::NodeDistEvent, IteratorType::Read);
  if (!it) return 0;
  int index = 0;
  // The index also advances past skipped elements, so it stays the list position.
  for (it->First(); !it->IsEnd(); it->Next(), ++index) {
    auto* watch = KindCastAs<NodeDistEvent>(static_cast<Element*>(it->GetCurrent()));
    if (!watch || !watch->GetNodeDistEventEnabled()) continue;
    Node* a = watch->GetNode(0);
    Node* b = watch->GetNode(1);
    const float* ma = a ? a->GetWorldMatrixData() : nullptr;
    const float* mb = b ? b->GetWorldMatrixData() : nullptr;
    if (!ma || !mb) continue;
    // Elements 12, 13 and 14 of the world matrix hold the translation.
    const float dx = ma[12] - mb[12], dy = ma[13] - mb[13], dz = ma[14] - mb[14];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const int inside = watch->GetStateFlag();
    const float radius = watch->GetNodeDistEventRadius();
    // With radius 10 and threshold 2, a pair enters below 8 and leaves at 10 or more, so jitter
    // between them fires nothing.
    const float limit = inside == 1 ? radius : radius - watch->GetNodeDistEventThreshold();
    const int now = distance < limit ? 1 : 0;
    if (now == inside) continue;
    // Stored even when the matching event is disabled, so that crossing is not reported later.
    watch->SetStateFlag(now);
    if (now && enter) FirePageEvent(core, kEventEnter, {}, {index});
    if (!now && exit) FirePageEvent(core, kEventExit, {}, {index});
  }
  scene->ReleaseList(Kind::NodeDistEvent, &it);
  return 0;
}

}  // namespace MRV2
