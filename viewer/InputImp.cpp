/*
 * Passes mouse, keyboard and focus input from one manager to the objects that hold its state and
 * on to page events. Each manager handler serves the mouse or keyboard first and the registered
 * listeners after, so a listener finds the state already updated. The event handler is such a
 * listener: it adds itself in Init, removes itself in Destroy, fires page events for buttons and
 * keys, and runs the mouse-over test on moves and focus changes. A key table links names, engine
 * indices and Windows virtual keys.
 */
#include "viewer/InputImp.h"

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/TextFunctions.h"
#include "interfaces/EventManager.h"
#include "interfaces/GroupCache.h"
#include "platform/Window.h"
#include "scene/SceneGraph.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

namespace MRV2 {

namespace {

// A virtualKey of 0 marks an entry without a virtual key. The reverse table skips such entries, so
// they have a name and an index but no key message leads to them.
struct KeyEntry {
  const char* name;
  int virtualKey;
};

// The engine's key table: the index is what page events and scripts see.
constexpr KeyEntry kKeys[] = {
    {"0", 0},
    {"key_a", 0x41}, {"key_b", 0x42}, {"key_c", 0x43}, {"key_d", 0x44}, {"key_e", 0x45}, {"key_f", 0x46},
    {"key_g", 0x47}, {"key_h", 0x48}, {"key_i", 0x49}, {"key_j", 0x4A}, {"key_k", 0x4B}, {"key_l", 0x4C},
    {"key_m", 0x4D}, {"key_n", 0x4E}, {"key_o", 0x4F}, {"key_p", 0x50}, {"key_q", 0x51}, {"key_r", 0x52},
    {"key_s", 0x53}, {"key_t", 0x54}, {"key_u", 0x55}, {"key_v", 0x56}, {"key_w", 0x57}, {"key_x", 0x58},
    {"key_y", 0x59}, {"key_z", 0x5A},
    {"key_1", 0x31}, {"key_2", 0x32}, {"key_3", 0x33}, {"key_4", 0x34}, {"key_5", 0x35}, {"key_6", 0x36},
    {"key_7", 0x37}, {"key_8", 0x38}, {"key_9", 0x39}, {"key_0", 0x30},
    {"key_f1", 0x70}, {"key_f2", 0x71}, {"key_f3", 0x72}, {"key_f4", 0x73}, {"key_f5", 0x74}, {"key_f6", 0x75},
    {"key_f7", 0x76}, {"key_f8", 0x77}, {"key_f9", 0x78}, {"key_f10", 0x79}, {"key_f11", 0x7A}, {"key_f12", 0x7B},
    {"key_numpad_1", 0x61}, {"key_numpad_2", 0x62}, {"key_numpad_3", 0x63}, {"key_numpad_4", 0x64},
    {"key_numpad_5", 0x65}, {"key_numpad_6", 0x66}, {"key_numpad_7", 0x67}, {"key_numpad_8", 0x68},
    {"key_numpad_9", 0x69}, {"key_numpad_0", 0x60},
    {"key_numpad_slash", 0x6F}, {"key_numpad_star", 0x6A}, {"key_numpad_minus", 0x6D}, {"key_numpad_plus", 0x6B},
    {"key_numpad_period", 0x6E}, {"key_numpad_enter", 0x0D},
    {"key_escape", 0x1B}, {"key_enter", 0x0D}, {"key_space", 0x20}, {"key_backspace", 0x08}, {"key_tab", 0x09},
    {"key_lshift", 0x10}, {"key_rshift", 0x10}, {"key_lcontrol", 0x11}, {"key_rcontrol", 0x11},
    {"key_lalt", 0x12}, {"key_ralt", 0x12},
    {"key_up", 0x26}, {"key_down", 0x28}, {"key_left", 0x25}, {"key_right", 0x27},
    {"key_insert", 0x2D}, {"key_delete", 0x2E}, {"key_home", 0x24}, {"key_end", 0x23}, {"key_pageup", 0x21},
    {"key_pagedown", 0x22},
    {"key_numlock", 0x90}, {"key_capslock", 0x14}, {"key_scrolllock", 0x91}, {"key_sysrq", 0x2C},
    {"key_slash", 0x6F}, {"key_star", 0x6A}, {"key_minus", 0x6D}, {"key_plus", 0x6B},
    {"key_equal", 0}, {"key_backslash", 0}, {"key_lbracket", 0}, {"key_rbracket", 0}, {"key_semicolon", 0},
    {"key_apostrophe", 0}, {"key_grave", 0}, {"key_comma", 0}, {"key_period", 0},
    {"key_lwin", 0x5B}, {"key_rwin", 0x5C}, {"key_apps", 0x5D},
};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);
// Indices are written out as numbers in ReverseKeyTable and kKeyRControl, so rows must keep their
// places. The assertion catches an added or removed row, but not two that were swapped.
static_assert(kKeyCount == 106);

// The row of "key_rcontrol" in kKeys; it must follow that row if the table changes.
constexpr int kKeyRControl = 73;

/// Virtual key (0-255) to key index: every listed virtual key maps to its
/// first index, except that the numpad operators win over their main-block
/// twins, Enter is the main key, the generic and left modifier codes give
/// the left keys, the right codes the right keys, and caps lock reports 0.
struct ReverseKeyTable {
  unsigned char index[256] = {};
  constexpr ReverseKeyTable() {
    // Walking down lets the lowest index be written last and win: 0x6F first gets 90 (key_slash),
    // then 59 (key_numpad_slash). Row 0 is left out, so 0 can mean that no key is mapped.
    for (int i = kKeyCount - 1; i >= 1; --i)
      if (kKeys[i].virtualKey) index[kKeys[i].virtualKey] = static_cast<unsigned char>(i);
    // The loop left 64 (key_numpad_enter) here, the lower of the two rows with 0x0D. The
    // assignments below also add the codes 0xA0 to 0xA5, which no row lists.
    index[0x0D] = 66;
    index[0x10] = index[0xA0] = 70;
    index[0xA1] = 71;
    index[0x11] = index[0xA2] = 72;
    index[0xA3] = 73;
    index[0x12] = index[0xA4] = 74;
    index[0xA5] = 75;
    index[0x14] = 0;
  }
};
constexpr ReverseKeyTable kReverse;

/// The engine window's handle, or 0.
Platform::HWND EngineWindow(Core* core) {
  Element* window = core ? core->GetInstance(Kind::Window) : nullptr;
  Win32Window* native = InterfaceOf<Win32Window>(window);
  return native ? native->GetHwnd() : 0;
}

}  // namespace

// ---- Input manager ----

int InputManagerImp::Init() {
  Element* made = mCore->Create(Kind::ElementContainer, 0);
  mListeners = KindCastAs<ElementContainer>(made);
  if (!mListeners) {
    // An element of another kind is given back here, and Init fails with no list set.
    if (made) made->Release();
    return 1;
  }
  mListeners->AddRef();
  mListenerEvents.reserve(8);
  return 0;
}

int InputManagerImp::Destroy() {
  mMouse = nullptr;
  mKeyboard = nullptr;
  mListenerEvents.clear();
  ReleaseAndClear(mListeners);
  // The slot is cleared only while it holds this object, so destroying an old instance does not
  // unregister its successor. The other Destroy methods here keep the same rule.
  if (mCore && mCore->GetInstance(Kind::InputManager) == this) mCore->SetInstance(Kind::InputManager, nullptr);
  return ElementBase::Destroy();
}

void* InputManagerImp::GetInterface(int id) {
  if (id == InputEvents::kInterfaceId) return static_cast<InputEvents*>(this);
  if (id == PlugableModule::kInterfaceId) return static_cast<PlugableModule*>(this);
  return nullptr;
}

int InputManagerImp::Start() {
  mThread.Claim();
  return 0;
}

Iterator* InputManagerImp::GetListeners(int mode) {
  mThread.Check("InputManager::GetListeners");
  if (!mListeners) return nullptr;
  // Any mode but 1 may alter the list, so the cached array is marked stale when the iterator is
  // handed out, whether or not a change follows. Finish the change before the next input arrives,
  // because Listeners clears the mark when it rebuilds.
  if (mode != 1) mListenersChanged = true;
  return mListeners->GetIterator(mode);
}

int InputManagerImp::ReleaseListeners(Iterator** iterator) {
  mThread.Check("InputManager::ReleaseListeners");
  if (mListeners && iterator && *iterator) mListeners->ReleaseIterator(iterator);
  return 0;
}

const std::vector<InputEvents*>& InputManagerImp::Listeners() {
  // The container is walked only after a change; otherwise input is delivered from the cached
  // array. The array holds plain pointers without references, which is why every removal must go
  // through GetListeners and set the mark.
  if (!mListenersChanged || !mListeners) return mListenerEvents;
  mListenersChanged = false;
  mListenerEvents.clear();
  Iterator* it = mListeners->GetIterator(1);
  if (!it) return mListenerEvents;
  // Elements that offer no InputEvents interface are left out, so the array may be shorter than
  // the container.
  for (it->First(); !it->IsEnd(); it->Next())
    if (InputEvents* events = InterfaceOf<InputEvents>(static_cast<Element*>(it->GetCurrent()))) mListenerEvents.push_back(events);
  mListeners->ReleaseIterator(&it);
  return mListenerEvents;
}

InputEvents* InputManagerImp::MouseEvents() { return InterfaceOf<InputEvents>(mMouse); }
InputEvents* InputManagerImp::KeyboardEvents() { return InterfaceOf<InputEvents>(mKeyboard); }

// A listener may leave the listeners while input is delivered (the event
// handler ends with its module): each call walks a snapshot by index and
// stops when the array was rebuilt under it.
#define MRV_FAN_OUT(call)                                                      \
  do {                                                                         \
    const std::vector<InputEvents*>& listeners = Listeners();                  \
    for (size_t i = 0; i < listeners.size() && !mListenersChanged; ++i)        \
      listeners[i]->call;                                                      \
  } while (0)

int InputManagerImp::OnDoubleClick(int button, int x, int y) {
  mThread.Check("InputManager::OnDoubleClick");
  if (InputEvents* mouse = MouseEvents()) mouse->OnDoubleClick(button, x, y);
  // With three listeners, if the second asks for a changing iterator, the third misses this event
  // and is served again from the next one, when Listeners has rebuilt the array.
  MRV_FAN_OUT(OnDoubleClick(button, x, y));
  return 0;
}

int InputManagerImp::OnButton(int button, bool down, int x, int y) {
  mThread.Check("InputManager::OnButton");
  if (InputEvents* mouse = MouseEvents()) mouse->OnButton(button, down, x, y);
  MRV_FAN_OUT(OnButton(button, down, x, y));
  return 0;
}

int InputManagerImp::OnWheel(int steps, int x, int y) {
  mThread.Check("InputManager::OnWheel");
  if (InputEvents* mouse = MouseEvents()) mouse->OnWheel(steps, x, y);
  MRV_FAN_OUT(OnWheel(steps, x, y));
  return 0;
}

int InputManagerImp::OnMouseMove(int x, int y) {
  mThread.Check("InputManager::OnMouseMove");
  if (InputEvents* mouse = MouseEvents()) mouse->OnMouseMove(x, y);
  MRV_FAN_OUT(OnMouseMove(x, y));
  return 0;
}

int InputManagerImp::OnKey(int keyIndex, bool down) {
  mThread.Check("InputManager::OnKey");
  if (InputEvents* keyboard = KeyboardEvents()) keyboard->OnKey(keyIndex, down);
  MRV_FAN_OUT(OnKey(keyIndex, down));
  return 0;
}

int InputManagerImp::OnFocus(bool gained) {
  mThread.Check("InputManager::OnFocus");
  // Focus is the one event that goes to both devices before the listeners.
  if (InputEvents* keyboard = KeyboardEvents()) keyboard->OnFocus(gained);
  if (InputEvents* mouse = MouseEvents()) mouse->OnFocus(gained);
  MRV_FAN_OUT(OnFocus(gained));
  return 0;
}

#undef MRV_FAN_OUT

// ---- Mouse ----

int MouseImp::Destroy() {
  if (mCore && mCore->GetInstance(Kind::Mouse) == this) mCore->SetInstance(Kind::Mouse, nullptr);
  return ElementBase::Destroy();
}

void* MouseImp::GetInterface(int id) {
  if (id == InputEvents::kInterfaceId) return static_cast<InputEvents*>(this);
  if (id == PlugableModule::kInterfaceId) return static_cast<PlugableModule*>(this);
  return nullptr;
}

int MouseImp::Update() {
  // A coordinate of -1 stands for no position yet; the normalised values then stay as they are.
  if (mX == -1 || mY == -1) return 0;
  Platform::HWND hwnd = EngineWindow(mCore);
  Platform::RECT rect{};
  if (!hwnd || !Platform::GetClientRect(hwnd, &rect)) return 0;
  // The divisor is the last pixel, not the width, so both edges are reached: in a client area 641
  // wide, x of 0, 320 and 640 gives -1, 0 and 1. Positions outside the window go beyond that
  // range, as nothing clamps them.
  int w1 = rect.right - rect.left - 1, h1 = rect.bottom - rect.top - 1;
  if (w1 > 0 && h1 > 0) {
    mNormX = 2.0f * static_cast<float>(mX) / static_cast<float>(w1) - 1.0f;
    mNormY = 2.0f * static_cast<float>(mY) / static_cast<float>(h1) - 1.0f;
  } else {
    // A client area one pixel wide or high, or empty, would lead to a division by zero or a
    // negative size, so both values become 0.
    mNormX = mNormY = 0;
  }
  return 0;
}

bool MouseImp::IsOverWindow() {
  if (mX == -1 || mY == -1) return false;
  Platform::HWND hwnd = EngineWindow(mCore);
  if (!hwnd) return false;
  Platform::POINT point{mX, mY};
  // WindowFromPoint works in screen coordinates, while mX and mY are relative to the client area.
  Platform::ClientToScreen(hwnd, &point);
  Platform::HWND under = Platform::WindowFromPoint(point);
  // While the engine window has the capture, as during a drag, the pointer counts as over it
  // wherever it is. Child windows count as well.
  return under == hwnd || Platform::GetCapture() == hwnd || (under && Platform::IsChild(hwnd, under));
}

void MouseImp::MoveCursor() {
  Platform::HWND hwnd = EngineWindow(mCore);
  Platform::RECT rect{};
  if (!hwnd || !Platform::GetClientRect(hwnd, &rect)) return;
  int w1 = rect.right - rect.left - 1, h1 = rect.bottom - rect.top - 1;
  // The inverse of Update: with w1 of 640 and mNormX of 0.5 this is (320 + 640) / 2 = 480, which
  // Update maps back to 0.5. Values in between are cut to whole pixels.
  Platform::POINT point{(static_cast<int>(static_cast<float>(w1) * mNormX) + w1) / 2,
                        (static_cast<int>(static_cast<float>(h1) * mNormY) + h1) / 2};
  Platform::ClientToScreen(hwnd, &point);
  // mX and mY are not changed here; they keep the old position until a mouse event brings the new
  // one.
  Platform::SetCursorPos(point.x, point.y);
}

void MouseImp::SetX(float x) {
  mNormX = x;
  // The cursor moves at once, using the stored mNormY. Setting both axes therefore moves it twice,
  // by way of a point with the new x and the old y.
  MoveCursor();
}

void MouseImp::SetY(float y) {
  mNormY = y;
  MoveCursor();
}

int MouseImp::OnMouseMove(int x, int y) {
  mX = x;
  mY = y;
  Update();
  return 0;
}

int MouseImp::OnButton(int button, bool down, int x, int y) {
  mX = x;
  mY = y;
  // Only buttons 0 to 2 have a stored state; another number still updates the position and sets
  // mButtonEvent.
  if (button >= 0 && button <= 2) mButtons[button] = down;
  mButtonEvent = true;
  Update();
  return 0;
}

int MouseImp::OnDoubleClick(int, int x, int y) {
  mX = x;
  mY = y;
  mButtonEvent = true;
  Update();
  return 0;
}

// The step count is dropped: for this object a wheel turn is just a position and a button event,
// the same as a double click.
int MouseImp::OnWheel(int, int x, int y) { return OnDoubleClick(0, x, y); }

int MouseImp::OnFocus(bool gained) {
  mFocus = gained;
  return 0;
}

// ---- Keyboard ----

int KeyboardImp::Destroy() {
  if (mCore && mCore->GetInstance(Kind::Keyboard) == this) mCore->SetInstance(Kind::Keyboard, nullptr);
  return ElementBase::Destroy();
}

void* KeyboardImp::GetInterface(int id) {
  if (id == InputEvents::kInterfaceId) return static_cast<InputEvents*>(this);
  if (id == PlugableModule::kInterfaceId) return static_cast<PlugableModule*>(this);
  return nullptr;
}

const char* KeyboardImp::GetKeyName(int keyIndex) {
  return keyIndex >= 0 && keyIndex < kKeyCount ? kKeys[keyIndex].name : nullptr;
}

int KeyboardImp::GetKeyIndex(const char* name) {
  if (!name) return 0;
  // Case is ignored. A null or unknown name gives 0, which is also the index of the entry "0", so
  // the result alone cannot tell a miss from that name.
  for (int i = 0; i < kKeyCount; ++i)
    if (CompareNoCaseText(kKeys[i].name, name) == 0) return i;
  return 0;
}

int KeyboardImp::GetVirtualKey(uint32_t, int keyIndex) {
  return keyIndex >= 0 && keyIndex < kKeyCount ? kKeys[keyIndex].virtualKey : 0;
}

// The mask keeps the lookup inside the 256 entries: 0x141 is read as 0x41 and gives 1, key_a. A
// virtual key without a mapping gives 0.
int KeyboardImp::GetKeyIndexFromVirtualKey(uint32_t, int virtualKey) { return kReverse.index[virtualKey & 0xFF]; }

int KeyboardImp::OnKey(int keyIndex, bool down) {
  if (keyIndex >= 0 && keyIndex < kKeyStates) mKeys[keyIndex] = down;
  return 0;
}

int KeyboardImp::OnFocus(bool gained) {
  mFocus = gained;
  return 0;
}

int KeyIndexForMessage(Keyboard* keyboard, uint32_t window, uintptr_t virtualKey, intptr_t lParam) {
  if (!keyboard) return 0;
  // Windows sends VK_CONTROL for both control keys and marks the right one by the extended-key
  // flag, bit 24 of lParam. With that bit set the result is 73; without it the table gives 72, the
  // left key.
  if ((virtualKey & 0xFF) == Platform::VK_CONTROL && ((lParam >> 24) & 1)) return kKeyRControl;
  return keyboard->GetKeyIndexFromVirtualKey(window, static_cast<int>(virtualKey));
}

// ---- Event handler ----

int EventHandlerImp::Init() {
  // The input manager must already be registered with the Core and have its list, or Init fails
  // and nothing is added.
  auto* input = KindCastAs<InputManager>(mCore->GetInstance(Kind::InputManager));
  if (!input) return 1;
  Iterator* listeners = input->GetListeners(2);
  if (!listeners) return 1;
  // Stored as an Element pointer because Listeners casts it back to that type and Destroy compares
  // against it; with several bases, another pointer type could hold a different address.
  listeners->Append(static_cast<Element*>(this));
  input->ReleaseListeners(&listeners);
  return 0;
}

int EventHandlerImp::Destroy() {
  if (auto* input = KindCastAs<InputManager>(mCore->GetInstance(Kind::InputManager))) {
    // Asking for mode 2 also marks the cached array stale, so a delivery in progress stops instead
    // of calling this object again after it is gone.
    if (Iterator* listeners = input->GetListeners(2)) {
      for (listeners->First(); !listeners->IsEnd(); listeners->Next()) {
        if (listeners->GetCurrent() == static_cast<Element*>(this)) {
          listeners->RemoveCurrent();
          break;
        }
      }
      input->ReleaseListeners(&listeners);
    }
  }
  if (mCore->GetInstance(Kind::EventHandler) == this) mCore->SetInstance(Kind::EventHandler, nullptr);
  return ElementBase::Destroy();
}

void* EventHandlerImp::GetInterface(int id) {
  return id == InputEvents::kInterfaceId ? static_cast<InputEvents*>(this) : nullptr;
}

int EventHandlerImp::OnButton(int button, bool down, int, int) {
  // The event number carries press or release and the button is its only argument: releasing
  // button 1 fires event 3 with 1. The pointer position is not passed on.
  FirePageEvent(mCore, down ? 2 : 3, {}, {button});
  return 0;
}

int EventHandlerImp::OnKey(int keyIndex, bool down) {
  FirePageEvent(mCore, down ? 4 : 5, {}, {keyIndex});
  return 0;
}

void EventHandlerImp::MouseOverTest() {
  auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache));
  auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph));
  // The manager has already handed a move to its mouse when this runs, so the test follows the
  // position update. Without a cache or a scene it does nothing.
  if (cache && scene) cache->Update(2, scene);
}

int EventHandlerImp::OnMouseMove(int, int) {
  MouseOverTest();
  return 0;
}

int EventHandlerImp::OnFocus(bool) {
  // Gaining and losing focus both repeat the test, since what lies under the pointer may differ
  // although no move was reported.
  MouseOverTest();
  return 0;
}

}  // namespace MRV2
