// The control a web page embeds: one engine host (ChildWindow) behind the
// automation interface IMRVCtrl, the event MRVEvent, persistence of its
// page parameters, in-place activation in a window of the container, and
// the timed release of the instance's Core.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "control/ChildWindow.h"
#include "control/MRVCtrl.h"
#include "platform/com/Com.h"
#include "platform/com/ComObjects.h"

namespace MRV2 {

/// The version the page reads, whatever was put.
inline constexpr const char* kControlVersion = "1.0.1.6";
/// Longest page command compiled, in UTF-16 units.
inline constexpr uint32_t kMaxCommandLength = 1u << 20;
/// The window class of the control's window.
inline constexpr const char* kControlWindowClass = "Marevo2011Window";

/// The dispatch table: the DISPID of a name (without regard to ASCII
/// case), or DISPID_UNKNOWN.
Platform::DISPID ControlDispidOfName(const char* name);

/// The control object. Made by the library's class factory (Create), used
/// on the page thread only; AddRef and Release from any thread.
class Marevo2011 final : public IMRVCtrl,
                         public Platform::IPersistStreamInit,
                         public Platform::IOleControl,
                         public Platform::IOleObject,
                         public Platform::IOleInPlaceActiveObject,
                         public Platform::IViewObjectEx,
                         public Platform::IOleInPlaceObjectWindowless,
                         public Platform::IPersistPropertyBag,
                         public Platform::IConnectionPointContainer,
                         public Platform::ISupportErrorInfo,
                         public Platform::IProvideClassInfo2,
                         public Platform::IMessagePump {
public:
  /// A new control with its host started and the defaults in place, asked
  /// for iid. E_OUTOFMEMORY or E_FAIL when it cannot start (nothing stays),
  /// CLASS_E_NOAGGREGATION with an outer object. Page thread.
  static HRESULT Create(Platform::IUnknown* outer, const Platform::IID& iid, void** out, ModuleHandle module);

  // IUnknown
  HRESULT QueryInterface(const Platform::IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, Platform::LCID lcid, Platform::ITypeInfo** out) override;
  HRESULT GetIDsOfNames(const Platform::IID& iid, Platform::OLECHAR** names, uint32_t count, Platform::LCID lcid,
                        Platform::DISPID* ids) override;
  HRESULT Invoke(Platform::DISPID id, const Platform::IID& iid, Platform::LCID lcid, uint16_t flags,
                 Platform::DISPPARAMS* params, Platform::VARIANT* result, Platform::EXCEPINFO* exception,
                 uint32_t* argumentError) override;

  // IMRVCtrl
  HRESULT get_version(BSTR* value) override;
  HRESULT put_version(BSTR value) override;
  HRESULT get_backColor(BSTR* value) override;
  HRESULT put_backColor(BSTR value) override;
  HRESULT get_videoDevice(int16_t* value) override;
  HRESULT put_videoDevice(int16_t value) override;
  HRESULT get_realtimeAntialias(int16_t* value) override;
  HRESULT put_realtimeAntialias(int16_t value) override;
  HRESULT get_antialiasPasses(int16_t* value) override;
  HRESULT put_antialiasPasses(int16_t value) override;
  HRESULT get_ready(int32_t* value) override;
  HRESULT get_src(BSTR* value) override;
  HRESULT put_src(BSTR value) override;
  HRESULT doCommand(BSTR command, BSTR* result) override;
  HRESULT SetFocus() override;
  HRESULT get_mrvtype(BSTR* value) override;
  HRESULT put_mrvtype(BSTR value) override;
  HRESULT get_mrv_id(BSTR* value) override;
  HRESULT put_mrv_id(BSTR value) override;

  // IPersist, IPersistStreamInit, IPersistPropertyBag. The stream holds
  // "MVP1", a count and (name, type, value) records of the persisted
  // properties; a stream that cannot be read changes nothing.
  HRESULT GetClassID(Platform::CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(Platform::IStream* stream) override;
  HRESULT Save(Platform::IStream* stream, bool clearDirty) override;
  HRESULT GetSizeMax(uint64_t* size) override;
  HRESULT InitNew() override;
  /// Puts every persisted property the bag holds; one that cannot be put
  /// (such as "ready") is skipped. S_OK.
  HRESULT Load(Platform::IPropertyBag* bag, Platform::IErrorLog* log) override;
  HRESULT Save(Platform::IPropertyBag* bag, bool clearDirty, bool saveAll) override;

  // IOleControl
  HRESULT OnAmbientPropertyChange(Platform::DISPID id) override;
  HRESULT FreezeEvents(bool freeze) override;

  // IOleObject
  /// Keeps the site and takes the display name of its container moniker
  /// as the page URL (left as it was when any step fails).
  HRESULT SetClientSite(Platform::IOleClientSite* site) override;
  HRESULT GetClientSite(Platform::IOleClientSite** out) override;
  HRESULT Close(uint32_t saveOption) override;
  /// In-place activation: the control's window is made a child of parent
  /// at rect (the engine starts in its creation); with parent 0 (a
  /// container whose windows are not in this window layer) it is a
  /// visible top-level window of rect's size.
  HRESULT DoVerb(int32_t verb, const Platform::MSG* msg, Platform::IOleClientSite* site, int32_t index,
                 Platform::HWND parent, const Platform::RECT* rect) override;
  HRESULT GetUserClassID(Platform::CLSID* clsid) override;
  /// Keeps the HIMETRIC extent and stores it in pixels as "width" and
  /// "height" (96 pixels per inch).
  HRESULT SetExtent(uint32_t aspect, Platform::SIZEL* size) override;
  HRESULT GetExtent(uint32_t aspect, Platform::SIZEL* size) override;
  HRESULT GetMiscStatus(uint32_t aspect, uint32_t* status) override;

  // IOleWindow, IOleInPlaceObject(Windowless), IOleInPlaceActiveObject
  HRESULT GetWindow(Platform::HWND* window) override;
  HRESULT ContextSensitiveHelp(bool enter) override;
  /// Destroys the control's window (and with it stops the engine), then
  /// the window AttachNativeParent made, if any.
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override;
  /// Moves the control's window to position.
  HRESULT SetObjectRects(const Platform::RECT* position, const Platform::RECT* clip) override;
  HRESULT ReactivateAndUndo() override;
  HRESULT OnWindowMessage(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam,
                          Platform::LRESULT* result) override;
  HRESULT TranslateAccelerator(Platform::MSG* msg) override;
  HRESULT OnFrameWindowActivate(bool active) override;
  HRESULT OnDocWindowActivate(bool active) override;
  HRESULT EnableModeless(bool enable) override;

  // IViewObject(2, Ex)
  /// OnDraw into dc within bounds.
  HRESULT Draw(uint32_t aspect, int32_t index, Platform::HDC dc, const Platform::RECT* bounds) override;
  HRESULT GetExtent(uint32_t aspect, int32_t index, Platform::SIZEL* size) override;
  HRESULT GetViewStatus(uint32_t* status) override;

  // IConnectionPointContainer: IPropertyNotifySink and _IMRVCtrlEvents.
  HRESULT FindConnectionPoint(const Platform::IID& iid, Platform::IConnectionPoint** out) override;

  // ISupportErrorInfo: S_OK for IMRVCtrl only.
  HRESULT InterfaceSupportsErrorInfo(const Platform::IID& iid) override;

  // IProvideClassInfo2
  HRESULT GetClassInfo(Platform::ITypeInfo** out) override;
  HRESULT GetGUID(uint32_t kind, Platform::GUID* guid) override;

  // IMessagePump: the control's window layer is the library's own.
  HRESULT PumpMessages(uint32_t waitMs) override;
  /// Shows the layer on the X display (the X11 backend is installed on
  /// first use) and makes a borderless top-level window embedded in
  /// nativeWindow.
  HRESULT AttachNativeParent(uintptr_t nativeWindow, Platform::HWND* parent) override;
  HRESULT EngineImage(uint32_t* pixels, uint32_t capacity, int32_t* width, int32_t* height) override;

  /// Calls MRVEvent(text) on every connected sink in connection order; the
  /// HRESULT of the last one that failed, else S_OK. Page thread.
  HRESULT Fire_MRVEvent(BSTR text);
  /// The control's window procedure's work. Page thread.
  Platform::LRESULT WindowMessage(Platform::HWND hwnd, Platform::UINT message, Platform::WPARAM wParam,
                                  Platform::LPARAM lParam);
  /// Hands a URL the engine asked for to the page: resolved against
  /// "baseurl"; only http and https go on, to the document window's open
  /// (or, without a client site, the platform's opener). Page thread.
  void OpenUrlInPage(const char* url);

  /// The engine host (tests look at it).
  ChildWindow* Host() const { return mHost; }
  /// The page URL the client site gave ("" without).
  const std::string& PageUrl() const { return mPageUrl; }
  /// The control's window, 0 while it has none.
  Platform::HWND Window() const { return mWindow; }

private:
  explicit Marevo2011(ModuleHandle module);
  ~Marevo2011();
  HRESULT FinalConstruct();
  void FinalRelease();

  HRESULT GetString(const char* name, BSTR* value);
  HRESULT PutString(const char* name, BSTR value);
  HRESULT GetShort(const char* name, int16_t* value);
  HRESULT PutShort(const char* name, int16_t value);
  /// Posts WM_APP + n to the engine window, when there is one.
  void PostEngineCommand(int n);
  int OnCreate(Platform::HWND hwnd);
  void OnEraseBackground(Platform::HDC dc);
  void OnHostRequest(Platform::WPARAM wParam, Platform::LPARAM lParam);
  void OnDraw(Platform::HDC dc, const Platform::RECT* bounds);

  std::atomic<uint32_t> mRefCount{0};
  ModuleHandle mModule;
  ChildWindow* mHost = nullptr;
  std::string mPageUrl;
  Platform::IOleClientSite* mSite = nullptr;
  Platform::HWND mWindow = 0;
  /// The window made by AttachNativeParent, 0 without.
  Platform::HWND mAttached = 0;
  Platform::SIZEL mExtent{};
  bool mDirty = false;
  Platform::ConnectionPoint mEvents;
  Platform::ConnectionPoint mPropertyNotify;
};

/// The control library's module: its lock count, the class factory and
/// the registry scripts. One per library.
class CMV2011Module {
public:
  /// S_OK when no control object and no server lock is alive, else
  /// S_FALSE. Any thread.
  HRESULT CanUnloadNow() const;
  /// The class factory of CLSID_Marevo2011; CLASS_E_CLASSNOTAVAILABLE for
  /// other classes.
  HRESULT GetClassObject(const Platform::CLSID& clsid, const Platform::IID& iid, void** out);
  /// Writes the module's and the control's keys (the class key is removed
  /// and rewritten) with the implemented categories. The first failure.
  HRESULT RegisterServer();
  /// Removes them again; the keys "CLSID" and "AppID" stay.
  HRESULT UnregisterServer();
  long Lock() { return ++mLockCount; }
  long Unlock() { return --mLockCount; }
  /// The library's handle (any address inside it) given to each Core.
  ModuleHandle Handle() const;

private:
  std::atomic<long> mLockCount{0};
};

/// The library's one module object.
CMV2011Module& TheModule();

/// The window procedure of kControlWindowClass (registered on first use).
Platform::LRESULT ControlWindowProc(Platform::HWND hwnd, Platform::UINT message, Platform::WPARAM wParam,
                                    Platform::LPARAM lParam);

}  // namespace MRV2
