// The input manager, the mouse and keyboard state and the event handler.
#pragma once

#include <vector>

#include "core/OwnerThread.h"
#include "interfaces/InputEvents.h"
#include "interfaces/InputManager.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "viewer/EventHandler.h"
#include "viewer/PlugableModule.h"

namespace MRV2 {

class ElementContainer;

/// A module that does nothing when started or stopped.
class PassiveModule : public PlugableModule {
public:
  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  int Start() override { return 0; }
  int Stop() override { return 0; }

private:
  ModuleContainer* mOwner = nullptr;
};

/// Fans window input out to the mouse, the keyboard and the listeners. The
/// listeners' InputEvents are kept in a flat array rebuilt only after an
/// appending or removing iterator is given back, so delivering input walks
/// plain pointers and allocates nothing.
class InputManagerImp final : public ElementBase<InputManager>, public InputEvents, public PassiveModule {
public:
  explicit InputManagerImp(Core* core) : ElementBase(core) {}
  /// Makes the listener container. 1 when it cannot be made.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::InputManager; }
  void* GetInterface(int id) override;

  void SetMouse(Mouse* mouse) override { mMouse = mouse; }
  Mouse* GetMouse() override { return mMouse; }
  void SetKeyboard(Keyboard* keyboard) override { mKeyboard = keyboard; }
  Keyboard* GetKeyboard() override { return mKeyboard; }
  /// Engine thread only, as are the listener list and the input calls.
  Iterator* GetListeners(int mode) override;
  int ReleaseListeners(Iterator** iterator) override;
  /// The starting thread becomes the engine thread. 0.
  int Start() override;

  /// Each answers 0: input is never reported handled.
  int OnDoubleClick(int button, int x, int y) override;
  int OnButton(int button, bool down, int x, int y) override;
  int OnWheel(int steps, int x, int y) override;
  int OnMouseMove(int x, int y) override;
  int OnKey(int keyIndex, bool down) override;
  int OnFocus(bool gained) override;

private:
  InputEvents* MouseEvents();
  InputEvents* KeyboardEvents();
  /// The listeners' InputEvents, refreshed when the container changed.
  const std::vector<InputEvents*>& Listeners();

  ElementContainer* mListeners = nullptr;
  Mouse* mMouse = nullptr;
  Keyboard* mKeyboard = nullptr;
  std::vector<InputEvents*> mListenerEvents;
  bool mListenersChanged = true;
  /// The engine thread: the one that made or started the manager.
  OwnerThread mThread;
};

class MouseImp final : public ElementBase<Mouse>, public InputEvents, public PassiveModule {
public:
  explicit MouseImp(Core* core) : ElementBase(core) {}
  int Destroy() override;
  int GetKind() override { return Kind::Mouse; }
  void* GetInterface(int id) override;

  int Update() override;
  bool IsOverWindow() override;
  bool IsButtonDown(int button) override { return button >= 0 && button <= 2 && mButtons[button]; }
  bool GetButtonEventFlag() override { return mButtonEvent; }
  void SetButtonEventFlag(bool flag) override { mButtonEvent = flag; }
  float GetX() override { return mNormX; }
  float GetY() override { return mNormY; }
  float GetStoredValue() override { return mStored; }
  void SetX(float x) override;
  void SetY(float y) override;
  void SetStoredValue(float value) override { mStored = value; }

  int OnDoubleClick(int button, int x, int y) override;
  int OnButton(int button, bool down, int x, int y) override;
  int OnWheel(int steps, int x, int y) override;
  int OnMouseMove(int x, int y) override;
  int OnKey(int, bool) override { return 0; }
  int OnFocus(bool gained) override;

private:
  void MoveCursor();

  bool mButtons[3] = {};
  int mX = -1, mY = -1;
  float mNormX = 0, mNormY = 0;
  float mStored = 0;
  bool mButtonEvent = true;
  bool mFocus = false;
};

class KeyboardImp final : public ElementBase<Keyboard>, public InputEvents, public PassiveModule {
public:
  static constexpr int kKeyStates = 107;

  explicit KeyboardImp(Core* core) : ElementBase(core) {}
  int Destroy() override;
  int GetKind() override { return Kind::Keyboard; }
  void* GetInterface(int id) override;

  int Update() override { return 0; }
  bool HasFocus() override { return mFocus; }
  bool IsKeyDown(int keyIndex) override { return keyIndex >= 0 && keyIndex < kKeyStates && mKeys[keyIndex]; }
  const char* GetKeyName(int keyIndex) override;
  int GetKeyIndex(const char* name) override;
  int GetVirtualKey(uint32_t window, int keyIndex) override;
  int GetKeyIndexFromVirtualKey(uint32_t window, int virtualKey) override;

  int OnDoubleClick(int, int, int) override { return 0; }
  int OnButton(int, bool, int, int) override { return 0; }
  int OnWheel(int, int, int) override { return 0; }
  int OnMouseMove(int, int) override { return 0; }
  int OnKey(int keyIndex, bool down) override;
  int OnFocus(bool gained) override;

private:
  bool mKeys[kKeyStates] = {};
  bool mFocus = false;
};

class EventHandlerImp final : public ElementBase<EventHandler>, public InputEvents {
public:
  explicit EventHandlerImp(Core* core) : ElementBase(core) {}
  /// Joins the input manager's listeners; 1 without an input manager.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::EventHandler; }
  void* GetInterface(int id) override;

  int OnDoubleClick(int, int, int) override { return 0; }
  int OnButton(int button, bool down, int x, int y) override;
  int OnWheel(int, int, int) override { return 0; }
  int OnMouseMove(int x, int y) override;
  int OnKey(int keyIndex, bool down) override;
  int OnFocus(bool gained) override;

private:
  void MouseOverTest();
};

/// The key index the engine reports for a key message: the reverse key
/// table by the low byte of the virtual key, with the right Ctrl and Alt
/// told apart from the left ones by the extended bit (bit 24) of lParam.
int KeyIndexForMessage(Keyboard* keyboard, uint32_t window, uintptr_t virtualKey, intptr_t lParam);

}  // namespace MRV2
