#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/Core.h"
#include "core/Element.h"

namespace MRV2 {

/// The page-event bus of one viewer instance (kind 179, a per-Core
/// singleton): 18 fixed events ("OnInitialize" 0 to "OnPlayerDestroy" 17),
/// each with an enable value and a page function name, and ten string and
/// ten integer argument slots that a firer sets just before FireEvent.
///
/// Threads: events fire on the engine thread, and "OnError" on the download
/// thread and "OnScriptError" on the page thread. The slot setters and
/// FireEvent take the manager's one recursive lock; a firer that sets slots
/// and fires as one unit uses Fire, which holds the lock across all of it.
class EventManager : public Element {
public:
  static constexpr int kKind = Kind::EventManager;
  /// Type of an event's optional native pre-filter: 0 suppresses the event.
  using EventHook = int (*)(intptr_t userData, EventManager* manager);

  /// 18.
  virtual int GetEventCount() = 0;
  /// The enable value; 0 for an id outside 0-17. An event fires only while
  /// it is 1.
  virtual int GetEventEnabled(int id) = 0;
  /// Stores any value; ignored outside 0-17.
  virtual void SetEventEnabled(int id, int value) = 0;
  /// The page function the event calls; null outside 0-17. Valid until the
  /// name is set again.
  virtual const char* GetEventName(int id) = 0;
  /// Sets the page function (a copy): 0. A name that is no function
  /// name (IsEventFunctionName) answers 1 and the event keeps its name; outside
  /// 0-17 and for null nothing changes (0).
  virtual int SetEventName(int id, const char* name) = 0;
  /// Argument slots 0-9; other indices are ignored (getters answer 0/null).
  virtual void SetIntArgument(int index, int value) = 0;
  virtual int GetIntArgument(int index) = 0;
  /// Only the pointer is kept: the text must stay valid until FireEvent
  /// returns.
  virtual void SetStringArgument(int index, const char* text) = 0;
  virtual const char* GetStringArgument(int index) = 0;
  /// Runs the event's hook, then formats the event's call with the current
  /// arguments (string arguments escaped as JavaScript string literals) and
  /// hands it to the page host. 0 when handed over, 1 when nothing was sent
  /// (id out of range, suppressed, no host).
  virtual int FireEvent(int id) = 0;
  /// Both 0 when no hook was ever set.
  virtual void GetEventHook(int id, EventHook* hook, intptr_t* userData) = 0;
  virtual void SetEventHook(int id, EventHook hook, intptr_t userData) = 0;

  /// The firing convention in one call, under the lock: nothing unless the
  /// event's enable value is exactly 1; else string slots 0.. from strings,
  /// integer slots 0.. from ints, then FireEvent. 0 when handed to the page,
  /// 1 otherwise. Any thread.
  virtual int Fire(int id, const char* const* strings, int stringCount, const int* ints, int intCount) = 0;
};

/// Fires an event of the core's event manager (nothing without one) with up
/// to ten string and ten integer arguments. 0 when handed to the page.
inline int FirePageEvent(Core* core, int id, std::initializer_list<const char*> strings = {},
                         std::initializer_list<int> ints = {}) {
  auto* manager = core ? KindCastAs<EventManager>(core->GetInstance(Kind::EventManager)) : nullptr;
  if (!manager) return 1;
  return manager->Fire(id, strings.begin(), static_cast<int>(strings.size()), ints.begin(),
                       static_cast<int>(ints.size()));
}

}  // namespace MRV2
