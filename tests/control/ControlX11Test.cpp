// The control shown in a foreign X window: the parent AttachNativeParent
// makes holds the control's window inside it, and goes (with the X11
// backend it installed) on deactivation or the control's end.
#include <cstdlib>
#include <string>

#include "ControlTestSupport.h"
#include "control/Marevo2011.h"
#include "platform/WindowBackend.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/x11/XvfbServer.h"

// Last: Xlib's macros would clash with names above.
#include <X11/Xlib.h>

namespace {

using namespace ControlTest;
using namespace Platform;
using MRV2::Marevo2011;

/// The X windows inside window; -1 when it cannot be asked.
int ChildCount(Display* d, Window window) {
  XSync(d, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, window, &root, &parent, &children, &count)) return -1;
  if (children) XFree(children);
  return static_cast<int>(count);
}

MRV2::IMRVCtrl* MakeControl() {
  IClassFactory* factory = nullptr;
  if (MRV2::TheModule().GetClassObject(MRV2::CLSID_Marevo2011, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory)) != S_OK)
    return nullptr;
  MRV2::IMRVCtrl* control = nullptr;
  factory->CreateInstance(nullptr, MRV2::IID_IMRVCtrl, reinterpret_cast<void**>(&control));
  factory->Release();
  return control;
}

TEST(ControlOnX11, AttachedParentHoldsTheControlAndGoesWithIt) {
  X11Test::XvfbServer server;
  std::string why;
  if (!server.Start(640, 480, &why)) GTEST_SKIP() << "no X server: " << why;
  setenv("DISPLAY", server.Display().c_str(), 1);
  RegisterTestKinds();
  Seen().mode = FactoryMode::Builds;
  Display* test = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(test, nullptr);
  const Window foreign = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(test, foreign);
  XSync(test, False);

  MRV2::IMRVCtrl* control = MakeControl();
  ASSERT_NE(control, nullptr);
  auto* object = static_cast<Marevo2011*>(control);
  ComPtr<IMessagePump> pump;
  ComPtr<IOleObject> ole;
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(control->QueryInterface(IID_IMessagePump, pump.ReceiveVoid()), S_OK);
  ASSERT_EQ(control->QueryInterface(IID_IOleObject, ole.ReceiveVoid()), S_OK);
  ASSERT_EQ(control->QueryInterface(IID_IOleInPlaceObject, inPlace.ReceiveVoid()), S_OK);
  HWND parent = 0;
  ASSERT_EQ(pump->AttachNativeParent(foreign, &parent), S_OK);
  ASSERT_NE(parent, 0u);
  EXPECT_TRUE(X11BackendInstalled());
  EXPECT_NE(X11WindowOf(parent), 0u);
  HWND again = 7;
  EXPECT_EQ(pump->AttachNativeParent(foreign, &again), E_UNEXPECTED);
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(ChildCount(test, foreign), 1);

  RECT rect{0, 0, 320, 240};
  ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &rect), S_OK);
  EXPECT_EQ(GetParent(object->Window()), parent);
  EXPECT_NE(X11WindowOf(object->Window()), 0u);
  int32_t width = 0, height = 0;
  EXPECT_EQ(pump->EngineImage(nullptr, 0, &width, &height), S_OK);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
  pump->PumpMessages(0);
  // The backend this control installed went with its last window.
  EXPECT_FALSE(X11BackendInstalled());
  EXPECT_EQ(ChildCount(test, foreign), 0);

  // Attached again and released without activation.
  ASSERT_EQ(pump->AttachNativeParent(foreign, &parent), S_OK);
  EXPECT_EQ(ChildCount(test, foreign), 1);
  pump.Reset();
  ole.Reset();
  inPlace.Reset();
  control->Release();
  EXPECT_FALSE(X11BackendInstalled());
  EXPECT_EQ(ChildCount(test, foreign), 0);
  EXPECT_EQ(MRV2::TheModule().CanUnloadNow(), S_OK);
  XDestroyWindow(test, foreign);
  XCloseDisplay(test);
}

// Without a display there is nothing to attach to.
TEST(ControlOnX11, NoDisplayMeansNoParent) {
  unsetenv("DISPLAY");
  RegisterTestKinds();
  MRV2::IMRVCtrl* control = MakeControl();
  ASSERT_NE(control, nullptr);
  ComPtr<IMessagePump> pump;
  ASSERT_EQ(control->QueryInterface(IID_IMessagePump, pump.ReceiveVoid()), S_OK);
  HWND parent = 7;
  EXPECT_EQ(pump->AttachNativeParent(0x200001, &parent), E_FAIL);
  EXPECT_EQ(parent, 0u);
  EXPECT_FALSE(X11BackendInstalled());
  pump.Reset();
  control->Release();
}

}  // namespace
