#pragma once

#include <mutex>
#include <string>

#include "interfaces/EventManager.h"

namespace MRV2 {

class String;

/// The page-event bus. The call text is built whole in a buffer kept
/// between firings (no fixed cut), with string arguments escaped as
/// JavaScript string literals so that no argument can change the call.
class EventManagerImp final : public ElementBase<EventManager> {
public:
  static constexpr int kEventCount = 18;
  static constexpr int kSlotCount = 10;

  explicit EventManagerImp(Core* core) : ElementBase(core) {}

  /// Event 0 enabled, the others off; each name its event's own. 1 when a
  /// name cannot be made.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::EventManager; }

  int GetEventCount() override { return kEventCount; }
  int GetEventEnabled(int id) override;
  void SetEventEnabled(int id, int value) override;
  const char* GetEventName(int id) override;
  int SetEventName(int id, const char* name) override;
  void SetIntArgument(int index, int value) override;
  int GetIntArgument(int index) override;
  void SetStringArgument(int index, const char* text) override;
  const char* GetStringArgument(int index) override;
  int FireEvent(int id) override;
  void GetEventHook(int id, EventHook* hook, intptr_t* userData) override;
  void SetEventHook(int id, EventHook hook, intptr_t userData) override;
  int Fire(int id, const char* const* strings, int stringCount, const int* ints, int intCount) override;

  /// The last call text handed to the page (tests).
  const std::string& LastCallText() const { return mText; }

private:
  std::recursive_mutex mLock;
  std::string mText;
  int mEnabled[kEventCount] = {};
  String* mNames[kEventCount] = {};
  const char* mStrings[kSlotCount] = {};
  int mInts[kSlotCount] = {};
  bool mHooksMade = false;
  EventHook mHooks[kEventCount] = {};
  intptr_t mHookData[kEventCount] = {};
};

}  // namespace MRV2
