// The control through a container: a page window, a client site with a
// page URL, a document and window that record URL requests, and an event
// sink.
#include <chrono>
#include <cstring>
#include <thread>

#include "ControlTestSupport.h"
#include "control/Marevo2011.h"
#include "platform/Registry.h"
#include "platform/WindowBackend.h"
#include "platform/com/Registrar.h"
#include "platform/text/Text.h"
#include "tools/ContainerSite.h"

namespace {

using namespace ControlTest;
using namespace Platform;
using MRV2::Marevo2011;

/// Dispatches what waits for any window of the calling thread.
void PumpAll() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

VARIANT Text(const char* utf8) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringUtf8(utf8);
  return v;
}

class ControlFixture : public testing::Test {
protected:
  void SetUp() override {
    RegisterTestKinds();
    Seen().mode = FactoryMode::Builds;
    window = MakePageWindow();
    ASSERT_NE(window, 0u);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(MRV2::TheModule().GetClassObject(MRV2::CLSID_Marevo2011, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, MRV2::IID_IMRVCtrl, reinterpret_cast<void**>(&control)), S_OK);
    factory->Release();
    object = static_cast<Marevo2011*>(control);
    site = new MrvTools::PageSite("http://example.com/dir/page.html");
    sink = new MrvTools::EventSink(MRV2::DIID__IMRVCtrlEvents);
  }
  void TearDown() override {
    if (control) {
      Deactivate();
      control->Release();
    }
    if (site) site->Release();
    if (sink) sink->Release();
    if (window) DestroyWindow(window);
  }
  template <class T>
  ComPtr<T> Ask(const IID& iid) {
    ComPtr<T> out;
    EXPECT_EQ(control->QueryInterface(iid, out.ReceiveVoid()), S_OK);
    return out;
  }
  /// Site, extent, sink and in-place activation in the page window.
  void Activate(const RECT& rect = {0, 0, 320, 240}) {
    auto ole = Ask<IOleObject>(IID_IOleObject);
    ASSERT_EQ(ole->SetClientSite(site), S_OK);
    SIZEL extent{8467, 6350};  // 320 x 240 pixels
    ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    auto points = Ask<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(points->FindConnectionPoint(MRV2::DIID__IMRVCtrlEvents, point.Receive()), S_OK);
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, &rect), S_OK);
  }
  void Deactivate() {
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, inPlace.ReceiveVoid()))) inPlace->InPlaceDeactivate();
    PumpAll();
  }
  HRESULT Call(DISPID id, uint16_t flags, std::vector<VARIANT> args, VARIANT* result = nullptr,
               uint32_t* argError = nullptr, bool namedPut = false) {
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.empty() ? nullptr : args.data(), namedPut ? &put : nullptr,
                      static_cast<uint32_t>(args.size()), namedPut ? 1u : 0u};
    const HRESULT hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, argError);
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
  }
  std::string GetText(DISPID id) {
    ScopedVariant result;
    EXPECT_EQ(Call(id, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    return result.vt == VT_BSTR && result.bstrVal ? BstrToUtf8(result.bstrVal) : "<null>";
  }
  int GetShort(DISPID id) {
    ScopedVariant result;
    EXPECT_EQ(Call(id, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    return result.iVal;
  }
  int Ready() {
    ScopedVariant result;
    EXPECT_EQ(Call(MRV2::kDispReady, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    return result.lVal;
  }

  HWND window = 0;
  MRV2::IMRVCtrl* control = nullptr;
  Marevo2011* object = nullptr;
  MrvTools::PageSite* site = nullptr;
  MrvTools::EventSink* sink = nullptr;
  uint32_t cookie = 0;
};

TEST_F(ControlFixture, VersionIsFixedAndReadyFollowsTheEngine) {
  EXPECT_EQ(Call(MRV2::kDispVersion, DISPATCH_PROPERTYPUT, {Text("9.9")}), S_OK);
  EXPECT_EQ(GetText(MRV2::kDispVersion), "1.0.1.6");
  EXPECT_EQ(Ready(), 0);  // no window yet
  Activate();
  EXPECT_NE(object->Window(), 0u);
  EXPECT_EQ(Ready(), 1);
  EXPECT_EQ(object->PageUrl(), "http://example.com/dir/page.html");
  MRV2::Ref<MRV2::String> base(MRV2::KindCastAs<MRV2::String>(object->Host()->GetCore()->Create(MRV2::Kind::String, 0)));
  object->Host()->GetStringProperty("baseurl", base.get());
  EXPECT_STREQ(base->GetText(), "http://example.com/dir/");
  Deactivate();
  EXPECT_EQ(Ready(), 0);
}

TEST_F(ControlFixture, AnEngineThatCannotStartLeavesReadyZero) {
  // No factory answers to "roomvis" here: the engine fails at its start.
  EXPECT_EQ(Call(MRV2::kDispMrvtype, DISPATCH_PROPERTYPUT, {Text("roomvis")}), S_OK);
  Activate();
  EXPECT_EQ(Ready(), 0);
  BSTR result = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(control->doCommand(nullptr, &result), S_OK);
  EXPECT_EQ(result, nullptr);
}

TEST_F(ControlFixture, ShortAndTextPropertiesRoundTrip) {
  EXPECT_EQ(Call(MRV2::kDispVideoDevice, DISPATCH_PROPERTYPUT, {[] {
                   VARIANT v;
                   v.vt = VT_I2;
                   v.iVal = -1;
                   return v;
                 }()}),
            S_OK);
  EXPECT_EQ(GetShort(MRV2::kDispVideoDevice), -1);
  // A text "3" is converted.
  EXPECT_EQ(Call(MRV2::kDispVideoDevice, DISPATCH_PROPERTYPUT, {Text("3")}, nullptr, nullptr, true), S_OK);
  EXPECT_EQ(GetShort(MRV2::kDispVideoDevice), 3);
  // The defaults of a new control.
  EXPECT_EQ(GetShort(MRV2::kDispRealtimeAntialias), 1);
  EXPECT_EQ(GetShort(MRV2::kDispAntialiasPasses), 2);
  EXPECT_EQ(GetText(MRV2::kDispSrc), "<null>");
  EXPECT_EQ(Call(MRV2::kDispMrvId, DISPATCH_PROPERTYPUT, {Text("player 1")}), S_OK);
  EXPECT_EQ(GetText(MRV2::kDispMrvId), "player 1");
  // A null text stores a property without text, which reads as missing.
  VARIANT none;
  none.vt = VT_BSTR;
  none.bstrVal = nullptr;
  EXPECT_EQ(Call(MRV2::kDispMrvId, DISPATCH_PROPERTYPUT, {none}), S_OK);
  EXPECT_EQ(GetText(MRV2::kDispMrvId), "<null>");
}

TEST_F(ControlFixture, SettingChangesReachTheEngine) {
  Activate();
  ASSERT_EQ(Ready(), 1);
  Seen().videoChanges = 0;
  Seen().backColorChanges = 0;
  VARIANT device;
  device.vt = VT_I2;
  device.iVal = -1;
  EXPECT_EQ(Call(MRV2::kDispVideoDevice, DISPATCH_PROPERTYPUT, {device}), S_OK);
  EXPECT_EQ(GetShort(MRV2::kDispVideoDevice), -1);
  EXPECT_EQ(Call(MRV2::kDispBackColor, DISPATCH_PROPERTYPUT, {Text("#FF0000")}), S_OK);
  // The posts reach the engine thread's window in their time (a sent call,
  // such as a command, may be served before them): wait for them, bounded.
  ScopedBstr command("GetRealtimeAntialias()"), result;
  EXPECT_EQ(control->doCommand(command.Get(), result.Receive()), S_OK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((Seen().videoChanges.load() == 0 || Seen().backColorChanges.load() == 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Seen().videoChanges.load(), 1);
  EXPECT_EQ(Seen().backColorChanges.load(), 1);
}

TEST(ControlPageBaseUrl, FolderOfThePage) {
  struct Case {
    const char* url;
    const char* base;  // null: no base
  };
  const Case cases[] = {
      {"http://example.com/dir/page.html", "http://example.com/dir/"},
      {"http://user:secret@example.com:8080/a/b/c.html?q=1#f", "http://example.com:8080/a/b/"},
      {"https://example.com:443/x.html", "https://example.com/"},
      {"http://example.com", "http://example.com"},
      {"file:///home/me/page.html", "file:///home/me/"},
      {"file:///tmp/a%23b%2520c%20d/page.html", "file:///tmp/a%23b%2520c%20d/"},
      {"page.html", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string base = "unchanged";
    EXPECT_EQ(MRV2::PageBaseUrl(c.url, &base), c.base != nullptr) << (c.url ? c.url : "null");
    EXPECT_EQ(base, c.base ? c.base : "unchanged") << (c.url ? c.url : "null");
  }
}

TEST_F(ControlFixture, WithoutPageUrlThereIsNoBaseUrl) {
  site->Release();
  site = new MrvTools::PageSite("");
  Activate();
  MRV2::Ref<MRV2::String> base(MRV2::KindCastAs<MRV2::String>(object->Host()->GetCore()->Create(MRV2::Kind::String, 0)));
  object->Host()->GetStringProperty("baseurl", base.get());
  EXPECT_EQ(base->GetText(), nullptr);
  // A relative request then has nothing to resolve against.
  object->OpenUrlInPage("next.html");
  EXPECT_TRUE(site->document->window->opened.empty());
}

TEST_F(ControlFixture, BackColorReadsBackAndFillsTheClientImage) {
  EXPECT_EQ(Call(MRV2::kDispBackColor, DISPATCH_PROPERTYPUT, {Text("#FF0000")}), S_OK);
  EXPECT_EQ(GetText(MRV2::kDispBackColor), "#FF0000");
  Activate();
  // Painting goes through the paint DCs of the drawing layer (as a download
  // bar's module installs them too) and is what the window shows.
  UseTextWindowDCs();
  const uint32_t presents = ClientImage(object->Window()).PresentCount();
  InvalidateRect(object->Window(), nullptr, true);
  UpdateWindow(object->Window());
  ClientImage image(object->Window());
  ASSERT_TRUE(image);
  ASSERT_GT(image.Width(), 0);
  EXPECT_GT(image.PresentCount(), presents);
  EXPECT_EQ(image.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(image.Pixel(image.Width() - 1, image.Height() - 1), 0xFF0000u);
}

TEST_F(ControlFixture, CommandsRunAndCompileFailuresReachThePage) {
  Activate();
  ASSERT_EQ(Ready(), 1);
  auto* events = MRV2::KindCastAs<MRV2::EventManager>(object->Host()->GetCore()->GetInstance(MRV2::Kind::EventManager));
  ASSERT_NE(events, nullptr);
  events->SetEventEnabled(14, 1);
  ScopedVariant result;
  EXPECT_EQ(Call(MRV2::kDispDoCommand, DISPATCH_METHOD, {Text("NoSuchFunction(")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(result.bstrVal, nullptr);
  PumpAll();
  ASSERT_FALSE(sink->events.empty());
  EXPECT_NE(sink->events.back().find("OnScriptError"), std::string::npos) << sink->events.back();
  // An oversized command is not compiled: null result, no new error.
  const size_t before = sink->events.size();
  std::string huge(MRV2::kMaxCommandLength + 1, ' ');
  ScopedVariant big;
  EXPECT_EQ(Call(MRV2::kDispDoCommand, DISPATCH_METHOD, {Text(huge.c_str())}, &big), S_OK);
  EXPECT_EQ(big.bstrVal, nullptr);
  PumpAll();
  EXPECT_EQ(sink->events.size(), before);
}

TEST_F(ControlFixture, NamesAreLookedUpWithoutCaseAndStopAtAnUnknownOne) {
  std::u16string a = u"DOCOMMAND", b = u"pVal", c = u"nothing", d = u"src";
  OLECHAR* names[] = {a.data(), b.data(), c.data(), d.data()};
  DISPID ids[4] = {-7, -7, -7, -7};
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 8);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  EXPECT_EQ(ids[3], -7);
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_POINTER);
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);
}

TEST_F(ControlFixture, InvokeRefusesBadCalls) {
  struct Case {
    const char* what;
    DISPID id;
    uint16_t flags;
    int args;  // count of text arguments "x"
    HRESULT expected;
  };
  const Case cases[] = {
      {"dispid 0", 0, DISPATCH_PROPERTYGET, 0, DISP_E_MEMBERNOTFOUND},
      {"dispid 12", 12, DISPATCH_METHOD, 0, DISP_E_MEMBERNOTFOUND},
      {"src as a method", MRV2::kDispSrc, DISPATCH_METHOD, 0, DISP_E_MEMBERNOTFOUND},
      {"ready put", MRV2::kDispReady, DISPATCH_PROPERTYPUT, 1, DISP_E_BADPARAMCOUNT},
      {"three arguments", MRV2::kDispDoCommand, DISPATCH_METHOD, 3, DISP_E_BADPARAMCOUNT},
      {"get with an argument", MRV2::kDispSrc, DISPATCH_PROPERTYGET, 1, DISP_E_BADPARAMCOUNT},
      {"doCommand without argument", MRV2::kDispDoCommand, DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT},
      {"SetFocus with an argument", MRV2::kDispSetFocus, DISPATCH_METHOD, 1, DISP_E_BADPARAMCOUNT},
  };
  for (const Case& c : cases) {
    std::vector<VARIANT> args;
    for (int i = 0; i < c.args; ++i) args.push_back(Text("x"));
    EXPECT_EQ(Call(c.id, c.flags, args), c.expected) << c.what;
  }
  uint32_t argError = 99;
  EXPECT_EQ(Call(MRV2::kDispVideoDevice, DISPATCH_PROPERTYPUT, {Text("abc")}, nullptr, &argError), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 0u);
  EXPECT_EQ(Call(MRV2::kDispVideoDevice, DISPATCH_PROPERTYPUT, {Text("70000")}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(control->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
            DISP_E_BADVARTYPE);
  DISPPARAMS broken{nullptr, nullptr, 1, 0};
  EXPECT_EQ(control->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &broken, nullptr, nullptr, nullptr), E_INVALIDARG);
  VARIANT arg = Text("x");
  DISPID named = 5;
  DISPPARAMS badName{&arg, &named, 1, 1};
  argError = 99;
  EXPECT_EQ(control->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYPUT, &badName, nullptr, nullptr, &argError),
            DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argError, 0u);
  VariantClear(&arg);
}

TEST_F(ControlFixture, UrlRequestsOpenOnlyWebAddressesResolvedAgainstThePage) {
  Activate();
  object->OpenUrlInPage("javascript:alert(1)");
  object->OpenUrlInPage("file:///etc/passwd");
  object->OpenUrlInPage("next.html");
  object->OpenUrlInPage("https://other.example/x");
  EXPECT_EQ(site->document->window->opened,
            (std::vector<std::string>{"http://example.com/dir/next.html", "https://other.example/x"}));
  EXPECT_TRUE(site->document->navigated.empty());
  // A window that cannot open navigates the document.
  site->document->window->failOpen = true;
  object->OpenUrlInPage("https://third.example/");
  EXPECT_EQ(site->document->navigated, (std::vector<std::string>{"https://third.example/"}));
}

TEST_F(ControlFixture, PropertyBagRoundTripSkipsWhatCannotBePut) {
  auto* bag = new PropertyBag();
  bag->SetText("videoDevice", "2");
  bag->SetText("backColor", "#00FF00");
  bag->SetText("ready", "1");
  bag->SetText("mrv_id", "it's me");
  bag->SetText("antialiasPasses", "many");
  auto persist = Ask<IPersistPropertyBag>(IID_IPersistPropertyBag);
  EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
  bag->Release();
  EXPECT_EQ(GetShort(MRV2::kDispVideoDevice), 2);
  EXPECT_EQ(GetShort(MRV2::kDispAntialiasPasses), 2);
  EXPECT_EQ(GetText(MRV2::kDispBackColor), "#00FF00");
  EXPECT_EQ(GetText(MRV2::kDispMrvId), "it's me");

  auto* saved = new PropertyBag();
  EXPECT_EQ(persist->Save(saved, true, true), S_OK);
  ScopedVariant value;
  EXPECT_EQ(saved->Read(u"mrv_id", &value, nullptr), S_OK);
  EXPECT_EQ(BstrToUtf8(value.bstrVal), "it's me");
  saved->Release();
}

TEST_F(ControlFixture, StreamRoundTripAndDamagedStreamsChangeNothing) {
  EXPECT_EQ(Call(MRV2::kDispSrc, DISPATCH_PROPERTYPUT, {Text("scene.mrv")}), S_OK);
  EXPECT_EQ(Call(MRV2::kDispVideoDevice, DISPATCH_PROPERTYPUT, {Text("-1")}), S_OK);
  auto persist = Ask<IPersistStreamInit>(IID_IPersistStreamInit);
  auto* stream = new MemoryStream();
  ASSERT_EQ(persist->Save(stream, true), S_OK);
  const std::string bytes = stream->Bytes();
  stream->Release();

  EXPECT_EQ(Call(MRV2::kDispSrc, DISPATCH_PROPERTYPUT, {Text("other")}), S_OK);
  // Every cut of the stream is refused and changes nothing.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    auto* partial = new MemoryStream(bytes.substr(0, cut));
    EXPECT_EQ(persist->Load(partial), STG_E_READFAULT) << cut;
    partial->Release();
    EXPECT_EQ(GetText(MRV2::kDispSrc), "other");
  }
  auto* whole = new MemoryStream(bytes);
  EXPECT_EQ(persist->Load(whole), S_OK);
  whole->Release();
  EXPECT_EQ(GetText(MRV2::kDispSrc), "scene.mrv");
  EXPECT_EQ(GetShort(MRV2::kDispVideoDevice), -1);
}

TEST_F(ControlFixture, EngineWindowFollowsTheControlsSize) {
  Activate();
  ASSERT_EQ(Ready(), 1);
  auto inPlace = Ask<IOleInPlaceObject>(IID_IOleInPlaceObject);
  RECT position{10, 20, 210, 120};
  ASSERT_EQ(inPlace->SetObjectRects(&position, &position), S_OK);
  PumpAll();
  RECT client;
  ASSERT_TRUE(GetClientRect(object->Host()->EngineHwnd(), &client));
  EXPECT_EQ(client.right - client.left, 200);
  EXPECT_EQ(client.bottom - client.top, 100);
}

TEST_F(ControlFixture, PumpRefusesBadCallsAndAnswersNoImageWithoutAnEngine) {
  auto pump = Ask<IMessagePump>(IID_IMessagePump);
  HWND parent = 7;
  EXPECT_EQ(pump->AttachNativeParent(1, nullptr), E_POINTER);
  EXPECT_EQ(pump->AttachNativeParent(0, &parent), E_INVALIDARG);
  EXPECT_EQ(parent, 0u);
  int32_t width = 5, height = 5;
  struct Case {
    uint32_t capacity;
    int32_t* width;
    int32_t* height;
    HRESULT expected;
  };
  for (const Case& c : {Case{0, nullptr, &height, E_POINTER}, Case{0, &width, nullptr, E_POINTER},
                        Case{4, &width, &height, E_POINTER}, Case{0, &width, &height, E_UNEXPECTED}})
    EXPECT_EQ(pump->EngineImage(nullptr, c.capacity, c.width, c.height), c.expected) << c.capacity;
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  Activate();
  // An active control keeps the window it has.
  parent = 7;
  EXPECT_EQ(pump->AttachNativeParent(1, &parent), E_UNEXPECTED);
  EXPECT_EQ(parent, 0u);
  Deactivate();
  EXPECT_EQ(pump->EngineImage(nullptr, 0, &width, &height), E_UNEXPECTED);
}

TEST_F(ControlFixture, EngineImageCopiesTheEngineWindowsClientImage) {
  Activate();
  ASSERT_EQ(Ready(), 1);
  auto pump = Ask<IMessagePump>(IID_IMessagePump);
  int32_t width = 0, height = 0;
  ASSERT_EQ(pump->EngineImage(nullptr, 0, &width, &height), S_OK);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 240);
  auto patterned = [](int x, int y) { return static_cast<uint32_t>(x << 12 | y); };
  {
    ClientImage image(object->Host()->EngineHwnd());
    ASSERT_TRUE(image && image.Pixels());
    for (int y = 0; y < image.Height(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(image.Pixels()) + y * image.Pitch());
      for (int x = 0; x < image.Width(); ++x) row[x] = patterned(x, y);
    }
  }
  // One pixel short: nothing is copied.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height - 1, 0xABCDEFu);
  EXPECT_EQ(pump->EngineImage(pixels.data(), static_cast<uint32_t>(pixels.size()), &width, &height), E_INVALIDARG);
  EXPECT_EQ(pixels.front(), 0xABCDEFu);
  pixels.assign(static_cast<size_t>(width) * height, 0);
  ASSERT_EQ(pump->EngineImage(pixels.data(), static_cast<uint32_t>(pixels.size()), &width, &height), S_OK);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 239}, std::pair{160, 120},
                             std::pair{319, 239}})
    EXPECT_EQ(pixels[static_cast<size_t>(y) * width + x], patterned(x, y)) << x << "," << y;
}

TEST_F(ControlFixture, InterfacesAndClassInformation) {
  EXPECT_EQ(Ask<ISupportErrorInfo>(IID_ISupportErrorInfo)->InterfaceSupportsErrorInfo(MRV2::IID_IMRVCtrl), S_OK);
  EXPECT_EQ(Ask<ISupportErrorInfo>(IID_ISupportErrorInfo)->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  GUID events{};
  EXPECT_EQ(Ask<IProvideClassInfo2>(IID_IProvideClassInfo2)->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_EQ(events, MRV2::DIID__IMRVCtrlEvents);
  uint32_t count = 9;
  EXPECT_EQ(control->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  for (const IID* iid : {&IID_IPersist, &IID_IOleControl, &IID_IOleWindow, &IID_IViewObjectEx, &IID_IViewObject2,
                         &IID_IViewObject, &IID_IOleInPlaceObjectWindowless, &IID_IOleInPlaceActiveObject,
                         &IID_IProvideClassInfo})
    Ask<IUnknown>(*iid);
  void* none = nullptr;
  EXPECT_EQ(control->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  IUnknown* made = nullptr;
  IClassFactory* factory = nullptr;
  ASSERT_EQ(MRV2::TheModule().GetClassObject(MRV2::CLSID_Marevo2011, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->CreateInstance(control, IID_IUnknown, reinterpret_cast<void**>(&made)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(MRV2::TheModule().GetClassObject(IID_IDispatch, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ControlFixture, ModuleCountsLiveObjects) {
  EXPECT_EQ(MRV2::TheModule().CanUnloadNow(), S_FALSE);
  control->Release();
  control = nullptr;
  EXPECT_EQ(MRV2::TheModule().CanUnloadNow(), S_OK);
}

TEST_F(ControlFixture, ReleaseWaitsAtMostAboutThreeSecondsForOtherCoreHolders) {
  MRV2::Core* core = object->Host()->GetCore();
  core->AddRef();
  const auto start = std::chrono::steady_clock::now();
  control->Release();
  control = nullptr;
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(3000));
  EXPECT_LT(spent, std::chrono::milliseconds(6000));
  EXPECT_EQ(core->GetRefCount(), 1);
  MRV2::BindCore(core);
  core->Release();
  MRV2::BindCore(nullptr);
}

TEST(ControlRegistration, RegisteringTwiceLeavesOneSetAndUnregisteringKeepsTheRoots) {
  ASSERT_EQ(MRV2::TheModule().RegisterServer(), S_OK);
  ASSERT_EQ(MRV2::TheModule().RegisterServer(), S_OK);
  const std::string clsidKey = "CLSID\\" + GuidToString(MRV2::CLSID_Marevo2011);
  HKEY key{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[256];
  uint32_t size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &size), ERROR_SUCCESS);
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 1, name, &size), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
  char value[64];
  int32_t length = sizeof value;
  ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, (clsidKey + "\\MiscStatus\\1").c_str(), value, &length), ERROR_SUCCESS);
  EXPECT_STREQ(value, "131473");
  length = sizeof value;
  ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT,
                          (clsidKey + "\\Implemented Categories\\" + GuidToString(CATID_SafeForScripting)).c_str(),
                          nullptr, &length),
            ERROR_FILE_NOT_FOUND);  // the key exists, without a default value
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT,
                         (clsidKey + "\\Implemented Categories\\" + GuidToString(CATID_SafeForScripting)).c_str(), 0,
                         KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID("MV2011.MRVCtrl", &clsid), S_OK);
  EXPECT_EQ(clsid, MRV2::CLSID_Marevo2011);

  ASSERT_EQ(MRV2::TheModule().UnregisterServer(), S_OK);
  for (const char* kept : {"CLSID", "AppID", "TypeLib", "Interface"}) {
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, kept, 0, KEY_READ, &key), ERROR_SUCCESS) << kept;
    RegCloseKey(key);
  }
  for (const std::string& gone : {clsidKey, std::string("MV2011.MRVCtrl"), std::string("MV2011.MRVCtrl.1"),
                                  std::string("AppID\\MV2011.so"), "AppID\\" + GuidToString(MRV2::APPID_MV2011)}) {
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, gone.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << gone;
  }
}

#ifdef MV2011_LIBRARY
TEST(ControlLibrary, CreatedByProgIdThroughTheRegistry) {
  {
    ServerLibrary registrar;
    ASSERT_EQ(registrar.Load(MV2011_LIBRARY), S_OK) << registrar.Error();
    ASSERT_EQ(registrar.Register(), S_OK);
  }
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("MV2011.MRVCtrl.1", &clsid), S_OK);
  std::string path;
  ASSERT_EQ(InprocServerPath(clsid, &path), S_OK);
  ServerLibrary library;
  ASSERT_EQ(library.Load(path.c_str()), S_OK) << library.Error();
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(library.CreateInstance(clsid, IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
  dispatch->Release();
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
  EXPECT_EQ(library.Unregister(), S_OK);
}
#endif

}  // namespace
