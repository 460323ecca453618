/*
 * Turns numbered viewer events into JavaScript calls on the page. Fire loads the caller's values
 * into shared string and integer slots and passes on to FireEvent, which asks the event's hook,
 * builds the call text from the slots and hands it to the Host found through the Core's
 * ModuleContainer. A caller may also fill the slots through the setters and call FireEvent
 * directly, which skips the enabled check that Fire makes. One recursive lock guards names, flags,
 * slots and hooks, and stays held while the hook and the page script run.
 */
#include "viewer/EventManagerImp.h"

#include <cstdio>

#include "core/Core.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "viewer/PageScriptText.h"

namespace MRV2 {

namespace {

/// Each event's page function and its arguments in call order: 's' the next
/// string slot (quoted), 'n' the next integer slot.
struct EventForm {
  // Only the starting name: Init copies it into mNames, which SetEventName can change and
  // FireEvent reads.
  const char* name;
  const char* arguments;
};

// The position here is the event id and also indexes mEnabled, mNames, mHooks and mHookData, so
// reordering rows renumbers the events. kEventCount must grow with the table.
constexpr EventForm kEvents[EventManagerImp::kEventCount] = {
    {"OnInitialize", "s"},
    {"OnSceneLoad", "s"},
    {"OnMouseKeyPress", "n"},
    {"OnMouseKeyRelease", "n"},
    {"OnKeyPress", "n"},
    {"OnKeyRelease", "n"},
    {"OnMouseExit", "sn"},
    {"OnMouseEnter", "sn"},
    {"OnNodeDistanceEventEnter", "n"},
    {"OnNodeDistanceEventExit", "n"},
    {"OnExternalResourceMerge", "sns"},
    {"OnLODMerge", "sns"},
    {"OnFileDownloadProgress", "sn"},
    {"OnFileDownloadComplete", "sn"},
    {"OnScriptError", "s"},
    {"OnError", "sn"},
    {"OnPlayerCreate", "ss"},
    {"OnPlayerDestroy", "ss"},
};

bool ValidId(int id) { return id >= 0 && id < EventManagerImp::kEventCount; }
bool ValidSlot(int index) { return index >= 0 && index < EventManagerImp::kSlotCount; }

}  // namespace

int EventManagerImp::Init() {
  mText.reserve(1024);
  mEnabled[0] = 1;
  for (int id = 0; id < kEventCount; ++id)
    if (AssignString(mCore, &mNames[id], kEvents[id].name) != 0) return 1;
  return 0;
}

// Clears the Core's entry only when it still names this object, so a manager registered in its
// place stays.
int EventManagerImp::Destroy() {
  for (String*& name : mNames) ReleaseAndClear(name);
  if (mCore && mCore->GetInstance(Kind::EventManager) == this) mCore->SetInstance(Kind::EventManager, nullptr);
  return ElementBase::Destroy();
}

int EventManagerImp::GetEventEnabled(int id) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return ValidId(id) ? mEnabled[id] : 0;
}

void EventManagerImp::SetEventEnabled(int id, int value) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (ValidId(id)) mEnabled[id] = value;
}

const char* EventManagerImp::GetEventName(int id) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return ValidId(id) && mNames[id] ? mNames[id]->GetText() : nullptr;
}

// A null name or an id out of range changes nothing and still returns 0; 1 means the name was
// refused.
int EventManagerImp::SetEventName(int id, const char* name) {
  // The name becomes the start of a page call: only a function name may.
  if (name && !IsEventFunctionName(name)) return 1;
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (ValidId(id) && name) AssignString(mCore, &mNames[id], name);
  return 0;
}

void EventManagerImp::SetIntArgument(int index, int value) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (ValidSlot(index)) mInts[index] = value;
}

int EventManagerImp::GetIntArgument(int index) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return ValidSlot(index) ? mInts[index] : 0;
}

// Keeps the pointer, not a copy: the text must stay alive until the event has fired or the slot is
// set again.
void EventManagerImp::SetStringArgument(int index, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (ValidSlot(index)) mStrings[index] = text;
}

const char* EventManagerImp::GetStringArgument(int index) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return ValidSlot(index) ? mStrings[index] : nullptr;
}

int EventManagerImp::FireEvent(int id) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (!ValidId(id)) return 1;
  // A hook returning 0 stops the event before the page sees it. It runs before the text is built,
  // so slots it changes through the manager show up in the call; the recursive lock lets it do so
  // on this thread.
  if (mHooksMade && mHooks[id] && mHooks[id](mHookData[id], this) == 0) return 1;
  auto* container = mCore ? KindCastAs<ModuleContainer>(mCore->GetInstance(Kind::ModuleContainer)) : nullptr;
  Host* host = container ? container->GetHost() : nullptr;
  if (!host) return 1;

  mText.clear();
  const char* name = mNames[id] ? mNames[id]->GetText() : nullptr;
  mText.append(name ? name : "(null)");
  mText.push_back('(');
  // Strings and integers are counted apart. For "sns" with strings a, b and integer 5, the
  // arguments become 'a',5,'b': string slot 0, integer slot 0, string slot 1.
  int nextString = 0, nextInt = 0;
  char number[16];
  for (const char* a = kEvents[id].arguments; *a; ++a) {
    if (a != kEvents[id].arguments) mText.push_back(',');
    if (*a == 's') {
      mText.push_back('\'');
      AppendJsStringContent(&mText, mStrings[nextString++]);
      mText.push_back('\'');
    } else {
      // The longest 32-bit value, -2147483648, takes 12 bytes with its terminator, so 16 suffice.
      std::snprintf(number, sizeof number, "%d", mInts[nextInt++]);
      mText.append(number);
    }
  }
  mText.append(");");
  return host->RunPageScript(mText.c_str()) == 0 ? 0 : 1;
}

void EventManagerImp::GetEventHook(int id, EventHook* hook, intptr_t* userData) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  bool set = mHooksMade && ValidId(id);
  if (hook) *hook = set ? mHooks[id] : nullptr;
  if (userData) *userData = set ? mHookData[id] : 0;
}

void EventManagerImp::SetEventHook(int id, EventHook hook, intptr_t userData) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  mHooksMade = true;
  if (!ValidId(id)) return;
  mHooks[id] = hook;
  mHookData[id] = userData;
}

// Only an enabled value of exactly 1 lets the event through. The lock spans filling, firing and
// clearing, so another thread's values cannot mix in. Values beyond kSlotCount are dropped, and
// integer slots keep their values afterwards.
int EventManagerImp::Fire(int id, const char* const* strings, int stringCount, const int* ints, int intCount) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (!ValidId(id) || mEnabled[id] != 1) return 1;
  for (int i = 0; i < stringCount && i < kSlotCount; ++i) mStrings[i] = strings[i];
  for (int i = 0; i < intCount && i < kSlotCount; ++i) mInts[i] = ints[i];
  int result = FireEvent(id);
  // The texts belong to the firer and end with this call: a slot must not
  // keep pointing at them.
  for (int i = 0; i < stringCount && i < kSlotCount; ++i) mStrings[i] = nullptr;
  return result;
}

}  // namespace MRV2
