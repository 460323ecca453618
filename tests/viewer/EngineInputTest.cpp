// The engine window's input as the modules see it: the message module's
// handler, the input manager's fan-out, mouse and keyboard state, page
// events of the event handler and the cursor handler's choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ModuleContainer.h"
#include "core/SystemApp.h"
#include "interfaces/CursorIconHandler.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowInput.h"
#include "tests/viewer/FakeSceneGraphUtil.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/CursorIconHandlerImp.h"
#include "viewer/CursorImages.h"
#include "viewer/InputImp.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

using namespace MRV2;
using namespace ViewerTest;
using Platform::HWND;
using Platform::MouseButton;

namespace {

/// A listener that writes down what reaches it.
class InputLog final : public ElementBase<Element>, public InputEvents {
public:
  // The core goes straight to ElementBase; the log registers nothing by itself, so the fixture has
  // to append it to the input manager's listener list.
  explicit InputLog(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::Void; }
  // Answers for the InputEvents id alone. The class has two separate bases, so the cast has to
  // happen here to give the address of the InputEvents part; for other ids the caller gets null.
  void* GetInterface(int id) override { return id == InputEvents::kInterfaceId ? static_cast<InputEvents*>(this) : nullptr; }
  int OnDoubleClick(int b, int x, int y) override { return Log("double", b, x, y); }
  int OnButton(int b, bool down, int x, int y) override { return Log(down ? "down" : "up", b, x, y); }
  int OnWheel(int steps, int x, int y) override { return Log("wheel", steps, x, y); }
  // Moves are dropped, as focus changes are below, so a test can compare the whole list against
  // buttons, wheel steps and keys.
  int OnMouseMove(int, int) override { return 0; }
  int OnKey(int key, bool down) override { return Log(down ? "key down" : "key up", key); }
  int OnFocus(bool) override { return 0; }
  std::vector<std::string> lines;

private:
  // Builds lines such as "down 3 5,6" or "key down 73". An x of -1 means the event has no
  // position, which is how key lines come out without coordinates.
  int Log(const char* what, int a, int x = -1, int y = -1) {
    std::string line = std::string(what) + " " + std::to_string(a);
    if (x != -1) line += " " + std::to_string(x) + "," + std::to_string(y);
    lines.push_back(line);
    return 0;
  }
};

/// An engine window of width x height with the input modules, the event
/// handler, the cursor handler and the message module started on it.
struct EngineInput : ::testing::Test {
  // Called from the test body because the window size differs from test to test. The order
  // matters: window and container first, then the input modules and listeners, then the message
  // module, and StartModules once everything is in place.
  void Build(int width, int height) {
    // The creator has to be set before the first instance is acquired, so that a request for this
    // kind yields the fake.
    core.Creators().Set(Kind::SceneGraphUtil, &FakeSceneGraphUtil::Make);
    window = AcquireInstanceAs<Window>(core.get());
    ASSERT_TRUE(window->CreateTopLevel(100, 50, width, height, "engine"));
    hwnd = InterfaceOf<Win32Window>(window)->GetHwnd();
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
    events = AcquireInstanceAs<EventManager>(core.get());
    for (int id = 2; id <= 5; ++id) events->SetEventEnabled(id, 1);
    input = AcquireInstanceAs<InputManager>(core.get());
    mouse = AcquireInstanceAs<Mouse>(core.get());
    keyboard = AcquireInstanceAs<Keyboard>(core.get());
    input->SetMouse(mouse);
    input->SetKeyboard(keyboard);
    cursors = AcquireInstanceAs<CursorIconHandler>(core.get());
    Append(cursors);
    handler = AcquireInstance(core.get(), Kind::EventHandler, 0);
    log = new InputLog(core.get());
    log->AddRef();
    Append(log);
    // The casts give the braced list one element type; the three pointers have different types and
    // could not be deduced together.
    for (Element* module : {static_cast<Element*>(input), static_cast<Element*>(mouse),
                            static_cast<Element*>(keyboard)}) {
      // The destructor releases these three itself, so the container gets a reference of its own.
      // The message module below is handed over without an extra AddRef, and the destructor
      // accordingly does not release it.
      module->AddRef();
      container->AddModule(module);
    }
    // Registered before StartModules, so the interface can already be found while modules start.
    container->RegisterInterface(input, InterfaceId::InputEvents);
    message = AcquireInstanceAs<MessageModule>(core.get());
    ASSERT_NE(message, nullptr);
    container->AddModule(message);
    ASSERT_EQ(container->StartModules(), 0);
    // Drains what creating the window and starting the modules left in the queue, so each test
    // begins with its own input.
    Pump();
  }
  // A null container means Build did not get far enough to have modules to stop. Otherwise the
  // modules stop while all they were given is still referenced, then the fixture drops its
  // references, and the container and the window go last.
  ~EngineInput() override {
    if (!container) return;
    container->StopModules();
    handler->Release();
    for (Element* e : {static_cast<Element*>(cursors), static_cast<Element*>(log), static_cast<Element*>(input),
                       static_cast<Element*>(mouse), static_cast<Element*>(keyboard), static_cast<Element*>(events)})
      e->Release();
    container->Release();
    window->Release();
  }
  // The iterator is borrowed from the input manager, so each GetListeners is paired with
  // ReleaseListeners.
  void Append(Element* listener) {
    Iterator* it = input->GetListeners(2);
    it->Append(listener);
    input->ReleaseListeners(&it);
  }
  // Injected input reaches the window when its message is dispatched, so checks come after a Pump.
  // Window 0 and range 0, 0 mean no filter, and messages posted during a dispatch are handled by
  // the same loop.
  void Pump() {
    Platform::MSG msg;
    while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
      Platform::TranslateMessage(&msg);
      Platform::DispatchMessage(&msg);
    }
  }
  // Sends one edge of a click, so a full click takes two calls. The coordinates are client
  // coordinates, the same ones a listener reports.
  void Click(MouseButton b, bool down, int x, int y) {
    Platform::InjectMouseButtonAt(hwnd, b, down, x, y);
    Pump();
  }
  // A key names no window and goes to the one with the focus, so tests that look at keys click
  // into the window first.
  void Key(int vk, bool down) {
    Platform::InjectKey(vk, down);
    Pump();
  }

  // Declared first and therefore destroyed last, after the host.
  ViewerCore core;
  // The container keeps a pointer to this object; the destructor body releases the container
  // before members are destroyed.
  RecordingHost host;
  Window* window = nullptr;
  HWND hwnd = 0;
  ModuleContainer* container = nullptr;
  EventManager* events = nullptr;
  InputManager* input = nullptr;
  Mouse* mouse = nullptr;
  Keyboard* keyboard = nullptr;
  CursorIconHandler* cursors = nullptr;
  // Held to keep the instance alive until the destructor; no test calls it directly.
  Element* handler = nullptr;
  InputLog* log = nullptr;
  MessageModule* message = nullptr;
};

}  // namespace

TEST_F(EngineInput, WheelStepsArriveAtClientCoordinates) {
  Build(640, 480);
  Click(MouseButton::Left, true, 5, 5);  // the click gives the window the focus
  Click(MouseButton::Left, false, 5, 5);
  // Drops the lines of the focusing click, leaving the list to the wheel alone.
  log->lines.clear();
  Platform::POINT at{30, 40};
  // Wheel input is given in screen coordinates, unlike the buttons, so the client point is
  // converted here and has to come back as 30,40.
  Platform::ClientToScreen(hwnd, &at);
  // One step is 120: the deltas give 1, 0 and -1. The left-over 60 is not carried on, since 60 -
  // 120 = -60 would turn the last step into 0.
  for (int delta : {120, 60, -120}) Platform::InjectMouseWheel(delta, at.x, at.y);
  Pump();
  EXPECT_EQ(log->lines, (std::vector<std::string>{"wheel 1 30,40", "wheel 0 30,40", "wheel -1 30,40"}));
}

// Capture begins with the first button pressed and ends with the last one released, so a drag with
// two buttons survives letting go of one.
TEST_F(EngineInput, CaptureStaysWhileAnyButtonIsDown) {
  Build(640, 480);
  Click(MouseButton::Left, true, 10, 10);
  EXPECT_EQ(Platform::GetCapture(), hwnd);
  Click(MouseButton::Right, true, 10, 10);
  Click(MouseButton::Left, false, 10, 10);
  EXPECT_EQ(Platform::GetCapture(), hwnd) << "the right button is still held";
  EXPECT_TRUE(mouse->IsButtonDown(2));
  Click(MouseButton::Right, false, 10, 10);
  EXPECT_EQ(Platform::GetCapture(), 0u);
}

// The middle button travels as number 3 to the listeners and the page, yet IsButtonDown(3) is
// false even while it is held.
TEST_F(EngineInput, MiddleButtonReachesListenersAndThePageButNotTheMouseState) {
  Build(640, 480);
  Click(MouseButton::Middle, true, 5, 6);
  EXPECT_FALSE(mouse->IsButtonDown(3));
  ASSERT_FALSE(log->lines.empty());
  // Checks the last line, so whatever the first click into the window brings before it does not
  // matter.
  EXPECT_EQ(log->lines.back(), "down 3 5,6");
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls.back(), "OnMouseKeyPress(3);");
  Click(MouseButton::Middle, false, 5, 6);
  EXPECT_EQ(host.calls.back(), "OnMouseKeyRelease(3);");
}

TEST_F(EngineInput, KeysReportTheirTableIndex) {
  Build(640, 480);
  Click(MouseButton::Left, true, 5, 5);
  Click(MouseButton::Left, false, 5, 5);
  struct Case {
    int vk;
    std::vector<std::string> expected;  // what reaches a listener for down, repeat, up
  };
  const Case cases[] = {
      {0x41, {"key down 1", "key up 1"}},                   // a held key repeats once: filtered
      {Platform::VK_RCONTROL, {"key down 73", "key up 73"}},  // told apart by the extended bit
      {Platform::VK_LCONTROL, {"key down 72", "key up 72"}},
      {Platform::VK_RSHIFT, {"key down 70", "key up 70"}},    // the generic shift code
      {0x14, {"key down 0", "key up 0"}},                     // caps lock
      {Platform::VK_F10, {}},                                 // system keys give no OnKey
      {Platform::VK_LMENU, {}},
  };
  // Down, down, up should give two lines, because the second down is a repeat. Index 0 does not
  // suppress an event: 0x14 still arrives as "key down 0".
  for (const Case& c : cases) {
    log->lines.clear();
    Key(c.vk, true);
    Key(c.vk, true);
    Key(c.vk, false);
    EXPECT_EQ(log->lines, c.expected) << c.vk;
  }
  // Index 1 belongs to 0x41, the first case, whose release must have cleared the state.
  EXPECT_FALSE(keyboard->IsKeyDown(1));
  host.calls.clear();
  // The page receives the same table index as the listeners, in exactly one call.
  Key(Platform::VK_RCONTROL, true);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], "OnKeyPress(73);");
}

TEST_F(EngineInput, MousePositionIsNormalisedToTheClientArea) {
  Build(640, 480);
  EXPECT_EQ(mouse->GetX(), 0.0f);
  // The range runs from -1 to 1 across the pixels 0 to 639, so x = 639 gives 2 * 639 / 639 - 1 = 1
  // and y = 0 gives -1.
  Platform::InjectMouseMoveTo(hwnd, 639, 0);
  Pump();
  EXPECT_FLOAT_EQ(mouse->GetX(), 1.0f);
  EXPECT_FLOAT_EQ(mouse->GetY(), -1.0f);
  EXPECT_TRUE(mouse->IsOverWindow());
}

// With a width of 1 the divisor width - 1 would be 0, so this size needs its own answer: 0 on both
// axes.
TEST_F(EngineInput, AOneByOneWindowGivesTheCentre) {
  Build(1, 1);
  Platform::InjectMouseMoveTo(hwnd, 0, 0);
  Pump();
  EXPECT_EQ(mouse->GetX(), 0.0f);
  EXPECT_EQ(mouse->GetY(), 0.0f);
}

TEST_F(EngineInput, KeyTableNamesAndReverseLookups) {
  Build(64, 64);
  EXPECT_EQ(keyboard->GetKeyIndex("KEY_ESCAPE"), 65);
  // An unknown name gives 0, which is also a valid table index, so callers cannot tell the two
  // apart by the result.
  EXPECT_EQ(keyboard->GetKeyIndex("no such key"), 0);
  EXPECT_EQ(keyboard->GetKeyIndex("0"), 0);
  EXPECT_STREQ(keyboard->GetKeyName(105), "key_apps");
  EXPECT_EQ(keyboard->GetKeyName(106), nullptr);
  // The lookups are not inverses: index 73 gives the generic control code 0x11, while 0xA3 below
  // leads back to 73.
  EXPECT_EQ(keyboard->GetVirtualKey(0, 73), 0x11);
  // Pairs of virtual key and index. 0x141 gives the same index as 0x41, as if the low byte alone
  // counted, and 0xBA has no entry and gives 0.
  const std::pair<int, int> reverse[] = {{0x0D, 66}, {0x6F, 59}, {0x6B, 62}, {0x10, 70}, {0xA1, 71},
                                         {0xA3, 73}, {0xA4, 74}, {0x14, 0},  {0x141, 1}, {0xBA, 0}};
  for (auto [vk, index] : reverse) EXPECT_EQ(keyboard->GetKeyIndexFromVirtualKey(0, vk), index) << vk;
}

TEST_F(EngineInput, CursorsComeFromTheViewersResources) {
  Build(640, 480);
  // Gives the resource id of the current cursor and 0 when no cursor is shown; -1 stays if the
  // lookup sets no id.
  auto cursorId = [] {
    int id = -1;
    Platform::GetCursorResource(Platform::GetCursor(), nullptr, &id);
    return Platform::GetCursor() ? id : 0;
  };
  // Before any input the pointer counts as outside: mode 0 shows the arrow.
  Platform::SendMessage(hwnd, Platform::WM_SETCURSOR, hwnd, Platform::MAKELPARAM(Platform::HTCLIENT, 0));
  EXPECT_EQ(cursorId(), kCursorArrow);
  Platform::CursorImage image;
  EXPECT_TRUE(Platform::GetCursorImage(Platform::GetCursor(), &image));

  cursors->SetCursorIconMode(1);
  EXPECT_EQ(cursorId(), 0) << "mode 1 hides the cursor outside the view";
  Platform::InjectMouseMoveTo(hwnd, 20, 20);
  Pump();
  EXPECT_EQ(cursorId(), kCursorFinger);
  Click(MouseButton::Left, true, 20, 20);
  EXPECT_EQ(cursorId(), kCursorFingerClick);
  Click(MouseButton::Left, false, 20, 20);

  // State 12 is past the end and lands on state 7, where the next check reads it back for mode 9.
  // The setter takes the state before the mode, the getter the mode before the state.
  cursors->SetCursorIcon(12, 9, 2);
  auto* imp = static_cast<CursorIconHandlerImp*>(cursors);
  EXPECT_EQ(imp->GetCursorIcon(9, 7), 2);
  EXPECT_EQ(imp->GetCursorIcon(0, -3), 1);
  cursors->SetCursorIconMode(15);
  // The mode is kept as given; limiting it to 9 happens in the lookup.
  EXPECT_EQ(cursors->GetCursorIconMode(), 15);
  EXPECT_EQ(cursorId(), kCursorHourGlass) << "mode 15 looks up mode 9";
}

TEST(ViewerCursors, EveryCursorHasAnImageWithItsHotSpotOnTheShape) {
  for (int id = kCursorHandGrab; id <= kCursorHelp; ++id) {
    Platform::CursorImage image;
    ASSERT_TRUE(DrawViewerCursor(id, &image)) << id;
    int opaque = 0;
    // A set bit in the AND mask is a transparent pixel, so the inverted row counts the opaque
    // ones.
    for (uint32_t row : image.andMask) opaque += __builtin_popcount(~row);
    EXPECT_GT(opaque, 40) << id;
    // Bit 31 is the leftmost pixel: hotX 0 shifts by 31, hotX 31 by 0. A clear bit means the hot
    // spot lies on the shape.
    bool hotOpaque = !((image.andMask[image.hotY] >> (31 - image.hotX)) & 1);
    EXPECT_TRUE(hotOpaque) << id;
  }
  EXPECT_FALSE(DrawViewerCursor(201, nullptr));
  EXPECT_EQ(CursorIconFromName("handgrab"), 5);
  EXPECT_EQ(CursorStateFromName("BOTHOUTSIDE"), 7);
  EXPECT_EQ(CursorStateFromName("Middle"), -1);
}
