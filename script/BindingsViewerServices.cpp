// Registration orders 496-519: the functions "SceneData", "EventManager" and
// "CursorIconHandler", each followed by its element's methods. Indexes that
// do not exist change nothing and read as nothing; none of these is a
// script error.
#include <algorithm>

#include "core/Core.h"
#include "core/InformationProbe.h"
#include "interfaces/CursorIconHandler.h"
#include "interfaces/EventManager.h"
#include "scene/SceneGraph.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

int SceneData(ScriptSelection* selection, Arguments*) {
  SelectElement(selection, true, nullptr);
  SceneGraph* scene = CurrentScene();
  Core* core = CurrentCore();
  if (!scene || !core) return 0;
  Iterator* probes = scene->GetList(Kind::InformationProbe, IteratorType::Edit);
  if (!probes) return 0;
  if (probes->GetCount() == 0) {
    // The new probe is kept in the scene's list, so it is saved with it.
    if (Element* made = core->Create(Kind::InformationProbe, 0))
      if (probes->Append(made) != 0) made->Release();
  }
  probes->First();
  Element* first = probes->IsEnd() ? nullptr : static_cast<Element*>(probes->GetCurrent());
  SelectElement(selection, false, first);
  scene->ReleaseList(Kind::InformationProbe, &probes);
  return 0;
}

template <int K>
int SelectInstance(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  SelectElement(selection, true, core ? core->GetInstance(K) : nullptr);
  return 0;
}

// The scene data: texts, integers and floats of the scene's probe.

template <unsigned (InformationProbe::*Get)()>
int GetCount(Element* element, Arguments*, Variant* result) {
  if (auto* probe = KindCastAs<InformationProbe>(element)) result->SetInteger(static_cast<int>((probe->*Get)()));
  return 0;
}

/// Discards the array and makes count new entries: none for a count below
/// 1, at most kMaxScriptCreatedElements and what the run's budget allows,
/// so no command can exhaust memory.
template <void (InformationProbe::*Set)(unsigned)>
int CreateEntries(Element* element, Arguments* arguments) {
  auto* probe = KindCastAs<InformationProbe>(element);
  if (!probe) return 0;
  const int count =
      AllowedCreations(std::min(arguments->GetArgument(0)->GetInteger(0), kMaxScriptCreatedElements));
  (probe->*Set)(static_cast<unsigned>(count));
  ChargeCreations(count);
  return 0;
}

/// The probe and argument 0 as an index of an existing entry of the array
/// counted by Count; false for a negative index or one past the count.
template <unsigned (InformationProbe::*Count)()>
bool EntryAt(Element* element, Arguments* arguments, InformationProbe** probe, unsigned* index) {
  *probe = KindCastAs<InformationProbe>(element);
  const int at = arguments->GetArgument(0)->GetInteger(0);
  if (!*probe || at < 0 || static_cast<unsigned>(at) >= ((*probe)->*Count)()) return false;
  *index = static_cast<unsigned>(at);
  return true;
}

int SetStringAtIndex(Element* element, Arguments* arguments) {
  InformationProbe* probe = nullptr;
  unsigned index = 0;
  if (EntryAt<&InformationProbe::GetTextCount>(element, arguments, &probe, &index))
    probe->SetText(index, arguments->GetArgument(1)->GetString(""));
  return 0;
}

int SetIntegerAtIndex(Element* element, Arguments* arguments) {
  InformationProbe* probe = nullptr;
  unsigned index = 0;
  if (EntryAt<&InformationProbe::GetIntegerCount>(element, arguments, &probe, &index))
    probe->SetInteger(index, arguments->GetArgument(1)->GetInteger(0));
  return 0;
}

int SetFloatAtIndex(Element* element, Arguments* arguments) {
  InformationProbe* probe = nullptr;
  unsigned index = 0;
  if (EntryAt<&InformationProbe::GetFloatCount>(element, arguments, &probe, &index))
    probe->SetFloat(index, arguments->GetArgument(1)->GetFloat(0.0f));
  return 0;
}

/// The text; none past the count or for an entry never set.
int GetStringAtIndex(Element* element, Arguments* arguments, Variant* result) {
  InformationProbe* probe = nullptr;
  unsigned index = 0;
  if (EntryAt<&InformationProbe::GetTextCount>(element, arguments, &probe, &index))
    if (const char* text = probe->GetText(index)) result->SetString(text);
  return 0;
}

/// 0 past the count.
int GetIntegerAtIndex(Element* element, Arguments* arguments, Variant* result) {
  InformationProbe* probe = nullptr;
  unsigned index = 0;
  const bool found = EntryAt<&InformationProbe::GetIntegerCount>(element, arguments, &probe, &index);
  if (probe) result->SetInteger(found ? probe->GetInteger(index) : 0);
  return 0;
}

/// 0.0 past the count.
int GetFloatAtIndex(Element* element, Arguments* arguments, Variant* result) {
  InformationProbe* probe = nullptr;
  unsigned index = 0;
  const bool found = EntryAt<&InformationProbe::GetFloatCount>(element, arguments, &probe, &index);
  if (probe) result->SetFloat(found ? probe->GetFloat(index) : 0.0f);
  return 0;
}

// The page events: ids 0 to GetEventCount() - 1.

bool IsEventId(EventManager* events, int id) { return id >= 0 && id < events->GetEventCount(); }

int GetEventCount(Element* element, Arguments*, Variant* result) {
  if (auto* events = KindCastAs<EventManager>(element)) result->SetInteger(events->GetEventCount());
  return 0;
}

/// 0 for an id that names no event.
int GetEventEnabled(Element* element, Arguments* arguments, Variant* result) {
  auto* events = KindCastAs<EventManager>(element);
  if (!events) return 0;
  const int id = arguments->GetArgument(0)->GetInteger(0);
  result->SetInteger(IsEventId(events, id) ? events->GetEventEnabled(id) : 0);
  return 0;
}

int SetEventEnabled(Element* element, Arguments* arguments) {
  auto* events = KindCastAs<EventManager>(element);
  const int id = arguments->GetArgument(0)->GetInteger(0);
  if (events && IsEventId(events, id)) events->SetEventEnabled(id, arguments->GetArgument(1)->GetInteger(0));
  return 0;
}

/// The page function the event calls; none for an id that names no event.
int GetEventName(Element* element, Arguments* arguments, Variant* result) {
  auto* events = KindCastAs<EventManager>(element);
  const int id = arguments->GetArgument(0)->GetInteger(0);
  if (events && IsEventId(events, id))
    if (const char* name = events->GetEventName(id)) result->SetString(name);
  return 0;
}

int SetEventName(Element* element, Arguments* arguments, Variant* result) {
  auto* events = KindCastAs<EventManager>(element);
  const int id = arguments->GetArgument(0)->GetInteger(0);
  const char* name = arguments->GetArgument(1)->GetString(nullptr);
  if (events && IsEventId(events, id) && name && events->SetEventName(id, name) != 0) result->SetInteger(1);
  return 0;
}

// The cursor tables: modes 0-9, button states by name, icons by name.

constexpr int kLastCursorMode = 9;

int ClampedMode(Arguments* arguments) {
  return std::clamp(arguments->GetArgument(0)->GetInteger(0), 0, kLastCursorMode);
}

int SetCursorIconMode(Element* element, Arguments* arguments) {
  if (auto* cursors = KindCastAs<CursorIconHandler>(element)) cursors->SetCursorIconMode(ClampedMode(arguments));
  return 0;
}

int GetCursorIconMode(Element* element, Arguments*, Variant* result) {
  if (auto* cursors = KindCastAs<CursorIconHandler>(element)) result->SetInteger(cursors->GetCursorIconMode());
  return 0;
}

/// Mode, state name and icon name; nothing when either name is unknown.
int SetCursorIcon(Element* element, Arguments* arguments) {
  auto* cursors = KindCastAs<CursorIconHandler>(element);
  const int state = CursorStateFromName(arguments->GetArgument(1)->GetString(""));
  const int icon = CursorIconFromName(arguments->GetArgument(2)->GetString(""));
  if (cursors && state >= 0 && icon >= 0) cursors->SetCursorIcon(ClampedMode(arguments), state, icon);
  return 0;
}

/// The icon name of the entry of mode and state name; none for an unknown
/// state name or an icon number without a name.
int GetCursorIcon(Element* element, Arguments* arguments, Variant* result) {
  auto* cursors = KindCastAs<CursorIconHandler>(element);
  const int state = CursorStateFromName(arguments->GetArgument(1)->GetString(""));
  if (!cursors || state < 0) return 0;
  if (const char* name = CursorIconName(cursors->GetCursorIcon(ClampedMode(arguments), state)))
    result->SetString(name);
  return 0;
}

}  // namespace

void RegisterViewerServiceMethods(ScriptEngine* engine) {
  using P = InformationProbe;
  constexpr int kProbe = Kind::InformationProbe;
  constexpr int kEvents = Kind::EventManager;
  constexpr int kCursors = Kind::CursorIconHandler;
  RegisterRows(engine, {
                           FunctionRow("SceneData", "", &SceneData),
                           ResultRow("GetStringCount", "", kProbe, &GetCount<&P::GetTextCount>),
                           ResultRow("GetIntegerCount", "", kProbe, &GetCount<&P::GetIntegerCount>),
                           ResultRow("GetFloatCount", "", kProbe, &GetCount<&P::GetFloatCount>),
                           MethodRow("CreateString", "n", kProbe, &CreateEntries<&P::SetTextCount>),
                           MethodRow("CreateInteger", "n", kProbe, &CreateEntries<&P::SetIntegerCount>),
                           MethodRow("CreateFloat", "n", kProbe, &CreateEntries<&P::SetFloatCount>),
                           MethodRow("SetStringAtIndex", "ns", kProbe, &SetStringAtIndex),
                           MethodRow("SetIntegerAtIndex", "nn", kProbe, &SetIntegerAtIndex),
                           MethodRow("SetFloatAtIndex", "nf", kProbe, &SetFloatAtIndex),
                           ResultRow("GetStringAtIndex", "n", kProbe, &GetStringAtIndex),
                           ResultRow("GetIntegerAtIndex", "n", kProbe, &GetIntegerAtIndex),
                           ResultRow("GetFloatAtIndex", "n", kProbe, &GetFloatAtIndex),
                           FunctionRow("EventManager", "", &SelectInstance<Kind::EventManager>),
                           ResultRow("GetEventCount", "", kEvents, &GetEventCount),
                           ResultRow("GetEventEnabled", "n", kEvents, &GetEventEnabled),
                           MethodRow("SetEventEnabled", "nn", kEvents, &SetEventEnabled),
                           ResultRow("GetEventName", "n", kEvents, &GetEventName),
                           ResultRow("SetEventName", "ns", kEvents, &SetEventName),
                           FunctionRow("CursorIconHandler", "", &SelectInstance<Kind::CursorIconHandler>),
                           MethodRow("SetCursorIconMode", "n", kCursors, &SetCursorIconMode),
                           ResultRow("GetCursorIconMode", "", kCursors, &GetCursorIconMode),
                           MethodRow("SetCursorIcon", "nss", kCursors, &SetCursorIcon),
                           ResultRow("GetCursorIcon", "ns", kCursors, &GetCursorIcon),
                       });
}

}  // namespace MRV2
