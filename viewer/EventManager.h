#pragma once

#include <cstdint>

#include "core/Element.h"

namespace MRV2 {

/// The page-event bus of one viewer instance (kind 179, a per-Core
/// singleton): 18 fixed events ("OnInitialize" 0 to "OnPlayerDestroy" 17),
/// each with an enable value and a page function name, and ten string and
/// ten integer argument slots that a firer sets just before FireEvent.
/// Engine thread (and the threads the events name).
class EventManager : public Element {
public:
  static constexpr int kKind = Kind::EventManager;
  /// Type of an event's optional native pre-filter.
  using EventHook = int (*)(intptr_t userData, EventManager* manager);

  /// 18.
  virtual int GetEventCount() = 0;
  /// The enable value; 0 for an id outside 0-17. An event fires only while
  /// it is 1.
  virtual int GetEventEnabled(int id) = 0;
  virtual void SetEventEnabled(int id, int value) = 0;
  /// The page function the event calls; null outside 0-17.
  virtual const char* GetEventName(int id) = 0;
  virtual void SetEventName(int id, const char* name) = 0;
  /// Argument slots 0-9.
  virtual void SetIntArgument(int index, int value) = 0;
  virtual int GetIntArgument(int index) = 0;
  /// Only the pointer is kept: the text must stay valid until FireEvent
  /// returns.
  virtual void SetStringArgument(int index, const char* text) = 0;
  virtual const char* GetStringArgument(int index) = 0;
  /// Formats the event's call with the arguments and hands it to the page.
  virtual int FireEvent(int id) = 0;
  virtual void GetEventHook(int id, EventHook* hook, intptr_t* userData) = 0;
  virtual void SetEventHook(int id, EventHook hook, intptr_t userData) = 0;
};

}  // namespace MRV2
