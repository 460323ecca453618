/*
 * Implements the COM object through which a page hosts the engine: a ChildWindow holds the Core
 * and the engine thread, and the control turns COM calls into properties, commands and posted
 * messages for it. Create builds the host, SetClientSite records the page address, and DoVerb
 * makes the window whose WM_CREATE starts the engine, so both must come earlier. Invoke is the
 * path for access by dispatch id, and loading and saving run through it too. InPlaceDeactivate
 * stops the engine before the windows go, and FinalRelease waits a limited time for the Core's
 * other holders before freeing the host.
 */
#include "control/Marevo2011.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include "core/Core.h"
#include "core/String.h"
#include "interfaces/EngineMessages.h"
#include "platform/System.h"
#include "platform/WindowBackend.h"
#include "platform/text/Text.h"
#include "platform/x11/X11Backend.h"

namespace MRV2 {

using namespace Platform;

namespace {

/// The names of the dispatch table in search order.
struct NameEntry {
  const char* name;
  DISPID id;
};
// Parameter names stand beside member names: pVal and command are argument 0, result is argument
// 1. GetIDsOfNames therefore resolves a member and its named arguments through the same lookup.
constexpr NameEntry kNames[] = {
    {"version", 1},
    {"pVal", 0},
    {"get_version", 1},
    {"put_version", 1},
    {"backColor", 2},
    {"get_backColor", 2},
    {"put_backColor", 2},
    {"videoDevice", 3},
    {"get_videoDevice", 3},
    {"put_videoDevice", 3},
    {"realtimeAntialias", 4},
    {"get_realtimeAntialias", 4},
    {"put_realtimeAntialias", 4},
    {"antialiasPasses", 5},
    {"get_antialiasPasses", 5},
    {"put_antialiasPasses", 5},
    {"ready", 6},
    {"get_ready", 6},
    {"src", 7},
    {"get_src", 7},
    {"put_src", 7},
    {"command", 0},
    {"result", 1},
    {"doCommand", 8},
    {"SetFocus", 9},
    {"mrvtype", 10},
    {"get_mrvtype", 10},
    {"put_mrvtype", 10},
    {"mrv_id", 11},
    {"get_mrv_id", 11},
    {"put_mrv_id", 11},
};

/// The persisted properties after the extent, in load order.
struct PersistedProperty {
  const char* name;
  DISPID id;
};
constexpr PersistedProperty kPersisted[] = {{"version", 1},  {"backColor", 2}, {"videoDevice", 3},
                                            {"realtimeAntialias", 4},           {"antialiasPasses", 5},
                                            {"ready", 6},    {"src", 7},       {"mrvtype", 10},
                                            {"mrv_id", 11}};

// OLE extents are in hundredths of a millimetre, 2540 to the inch; the host's width and height are
// pixels at a fixed 96 to the inch.
constexpr int kPixelsPerInch = 96;
constexpr int kHimetricPerInch = 2540;
constexpr int kReleasePolls = 31;
constexpr auto kReleasePollInterval = std::chrono::milliseconds(100);
// Must equal the number under MiscStatus\1 in the control's registry script, so that a container
// gets the same answer from the registry as from GetMiscStatus.
constexpr uint32_t kMiscStatus = 131473;
constexpr char kStreamMagic[4] = {'M', 'V', 'P', '1'};
// Limit in bytes, 1048576, for one stored name or text. ReadText tests it before it allocates, so
// a corrupt length cannot ask for gigabytes.
constexpr uint32_t kMaxStreamText = 1u << 20;

bool IsShortProperty(DISPID id) { return id >= 3 && id <= 5; }
bool IsStringProperty(DISPID id) { return id == 1 || id == 2 || id == 7 || id == 10 || id == 11; }

// Rounds to the nearest whole number, halves away from zero, with a 64-bit product so the
// multiplication cannot overflow. With 96 and 2540, a value of 14 gives (1344 + 1270) / 2540 = 1,
// while 13 gives 2518 / 2540 = 0.
int MulDiv(int value, int numerator, int denominator) {
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

/// Windows made by AttachNativeParent that still live, and whether the
/// X11 backend was installed for them (and so is removed after the last).
std::atomic<int> gAttachedWindows{0};
std::atomic<bool> gDisplayOurs{false};

/// Counts one more attached window, installing the X11 backend when no
/// one has. False without a display.
bool AcquireDisplay() {
  // A backend that is already installed is used as it stands and gDisplayOurs is not touched, so
  // one that the host put in place is not removed by ReleaseDisplay.
  if (!X11BackendInstalled()) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !InstallX11Backend()) return false;
    gDisplayOurs = true;
  }
  // Counted only after success: a caller that got false must not call ReleaseDisplay.
  ++gAttachedWindows;
  return true;
}

/// Counts one attached window less; after the last one the backend this
/// library installed is removed again, which gives the process's X error
/// handler back (a window of the layer still shown keeps it).
void ReleaseDisplay() {
  if (--gAttachedWindows > 0 || !gDisplayOurs) return;
  if (RemoveX11Backend()) gDisplayOurs = false;
}

// Registers the class on the first call and keeps the result, so a failed registration is not
// tried again.
bool EnsureWindowClass() {
  static const bool registered = [] {
    WNDCLASSEX windowClass;
    windowClass.lpfnWndProc = &ControlWindowProc;
    windowClass.lpszClassName = kControlWindowClass;
    windowClass.style = CS_GLOBALCLASS;
    return RegisterClassEx(&windowClass) != 0;
  }();
  return registered;
}

// Hands out a counted pointer. The static_cast at each call chooses the base whose method table
// belongs to the requested interface, since those bases lie at different addresses inside the
// control.
template <class T>
HRESULT Answer(T* object, void** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

}  // namespace

// Case does not matter and the first match wins. The id may be 0, which belongs to parameters and
// to no member, so callers that want a member also check the range 1 to 11.
DISPID ControlDispidOfName(const char* name) {
  if (!name) return DISPID_UNKNOWN;
  for (const NameEntry& entry : kNames)
    if (strcasecmp(entry.name, name) == 0) return entry.id;
  return DISPID_UNKNOWN;
}

// ---- lifetime -------------------------------------------------------------------

Marevo2011::Marevo2011(ModuleHandle module)
    : mModule(module), mEvents(this, DIID__IMRVCtrlEvents), mPropertyNotify(this, IID_IPropertyNotifySink) {
  TheModule().Lock();
}

Marevo2011::~Marevo2011() {
  mEvents.UnadviseAll();
  mPropertyNotify.UnadviseAll();
  TheModule().Unlock();
}

// Builds in two steps, because the constructor cannot report failure: FinalConstruct starts the
// host and returns an error, after which FinalRelease clears whatever part was built.
HRESULT Marevo2011::Create(IUnknown* outer, const IID& iid, void** out, ModuleHandle module) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* control = new (std::nothrow) Marevo2011(module);
  if (!control) return E_OUTOFMEMORY;
  const HRESULT made = control->FinalConstruct();
  if (FAILED(made)) {
    control->FinalRelease();
    delete control;
    return made;
  }
  // A temporary reference spans QueryInterface. On success the caller's own reference remains
  // after Release; if the interface is unknown, Release drops the last one and the control
  // destroys itself.
  control->AddRef();
  const HRESULT hr = control->QueryInterface(iid, out);
  control->Release();
  return hr;
}

// Starts the host, then stores the values a page sees until it sets or loads others: device 0,
// real-time antialiasing 1, two passes and an empty src. On failure mHost may be null, which
// FinalRelease checks for.
HRESULT Marevo2011::FinalConstruct() {
  mHost = new (std::nothrow) ChildWindow();
  if (!mHost) return E_OUTOFMEMORY;
  if (!mHost->Start(mModule)) return E_FAIL;
  mHost->SetIntProperty("videoDevice", 0);
  mHost->SetIntProperty("realtimeantialias", 1);
  mHost->SetIntProperty("antialiaspasses", 2);
  mHost->SetStringProperty("src", "");
  return S_OK;
}

void Marevo2011::FinalRelease() {
  // A container that never deactivated still gets its engine stopped
  // before the Core goes.
  if (mWindow || mAttached) InPlaceDeactivate();
  if (mSite) {
    mSite->Release();
    mSite = nullptr;
  }
  if (!mHost) return;
  if (Core* core = mHost->GetCore()) {
    mHost->BindCore();
    // What else holds the Core (an engine thread that is still ending) gets
    // about three seconds.
    int polls = 0;
    int count = 0;
    // The count is read before the sleep, so even a Core with no other holder costs one 100 ms
    // pause. A count of 1 or less ends the loop; when the 31 polls run out, the host lets go all
    // the same.
    do {
      count = core->GetRefCount();
      std::this_thread::sleep_for(kReleasePollInterval);
      ++polls;
    } while (polls < kReleasePolls && count > 1);
  }
  mHost->ReleaseCore();
  delete mHost;
  mHost = nullptr;
}

// IUnknown and IDispatch share the IMRVCtrl answer, so every query for IUnknown yields the same
// address, which COM uses as the object's identity.
HRESULT Marevo2011::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IMRVCtrl || iid == IID_IDispatch || iid == IID_IUnknown) return Answer(static_cast<IMRVCtrl*>(this), out);
  if (iid == IID_IPersistStreamInit || iid == IID_IPersist) return Answer(static_cast<IPersistStreamInit*>(this), out);
  if (iid == IID_IOleControl) return Answer(static_cast<IOleControl*>(this), out);
  if (iid == IID_IOleObject) return Answer(static_cast<IOleObject*>(this), out);
  if (iid == IID_IOleInPlaceActiveObject) return Answer(static_cast<IOleInPlaceActiveObject*>(this), out);
  // IOleWindow is reached through two bases, the active object and the in-place object, so a
  // direct cast would be ambiguous; either way leads to the same GetWindow.
  if (iid == IID_IOleWindow) return Answer(static_cast<IOleWindow*>(static_cast<IOleInPlaceActiveObject*>(this)), out);
  if (iid == IID_IViewObjectEx || iid == IID_IViewObject2 || iid == IID_IViewObject)
    return Answer(static_cast<IViewObjectEx*>(this), out);
  if (iid == IID_IOleInPlaceObjectWindowless || iid == IID_IOleInPlaceObject)
    return Answer(static_cast<IOleInPlaceObjectWindowless*>(this), out);
  if (iid == IID_IPersistPropertyBag) return Answer(static_cast<IPersistPropertyBag*>(this), out);
  if (iid == IID_IConnectionPointContainer) return Answer(static_cast<IConnectionPointContainer*>(this), out);
  if (iid == IID_ISupportErrorInfo) return Answer(static_cast<ISupportErrorInfo*>(this), out);
  if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo) return Answer(static_cast<IProvideClassInfo2*>(this), out);
  if (iid == IID_IMessagePump) return Answer(static_cast<IMessagePump*>(this), out);
  return E_NOINTERFACE;
}

uint32_t Marevo2011::AddRef() { return ++mRefCount; }

// The new count is kept in a local because the object no longer exists after the delete.
// FinalRelease runs first, while all members are still there for stopping the engine.
uint32_t Marevo2011::Release() {
  const uint32_t left = --mRefCount;
  if (left == 0) {
    FinalRelease();
    delete this;
  }
  return left;
}

// ---- IDispatch --------------------------------------------------------------------

HRESULT Marevo2011::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT Marevo2011::GetTypeInfo(uint32_t, LCID, ITypeInfo** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT Marevo2011::GetIDsOfNames(const IID&, OLECHAR** names, uint32_t count, LCID, DISPID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  // The first name is the member and the rest are its arguments. The first unknown name ends the
  // loop with its id set to DISPID_UNKNOWN, and the ids behind it are left unwritten.
  for (uint32_t i = 0; i < count; ++i) {
    if (!names[i]) return E_POINTER;
    const DISPID id = ControlDispidOfName(OleToUtf8(names[i]).c_str());
    if (id == DISPID_UNKNOWN) {
      ids[i] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[i] = id;
  }
  return S_OK;
}

HRESULT Marevo2011::Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO*, uint32_t* argumentError) {
  if (!params) return DISP_E_BADVARTYPE;
  // The indexing of both arrays below relies on these checks: a count without its array is
  // refused, and there are never more named arguments than arguments.
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
      params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;
  if (params->cArgs > 2) return DISP_E_BADPARAMCOUNT;
  if (result) VariantInit(result);
  // The member's argument: a named DISPID_PROPERTYPUT first, else the
  // first positional one (the last in the array).
  bool putNamed = false;
  for (uint32_t i = 0; i < params->cNamedArgs; ++i) {
    const DISPID named = params->rgdispidNamedArgs[i];
    // DISPID_PROPERTYPUT is accepted only in first place. Other named arguments are indexes and
    // must lie below cArgs: with one argument only 0 passes, and a 1 answers DISP_E_PARAMNOTFOUND
    // with its position in argumentError.
    if (i == 0 && named == DISPID_PROPERTYPUT) {
      putNamed = true;
      continue;
    }
    if (named < 0 || static_cast<uint32_t>(named) >= params->cArgs) {
      if (argumentError) *argumentError = i;
      return DISP_E_PARAMNOTFOUND;
    }
  }
  if (id < 1 || id > 11) return DISP_E_MEMBERNOTFOUND;
  VARIANT* argument = nullptr;
  // COM stores arguments in reverse, so the first positional one is at cArgs - 1, while a named
  // put value is at 0. For one argument both are rgvarg[0].
  if (params->cArgs >= 1) argument = putNamed ? &params->rgvarg[0] : &params->rgvarg[params->cArgs - 1];

  // Converts the argument to type into converted; false after setting the
  // answer for a failed conversion.
  ScopedVariant converted;
  auto convert = [&](VARTYPE type) {
    if (VariantChangeType(&converted, argument, 0, type) == S_OK) return true;
    if (argumentError) *argumentError = 0;
    return false;
  };

  if (IsStringProperty(id) || IsShortProperty(id)) {
    const bool isShort = IsShortProperty(id);
    // A get is tested before a put, so a call that carries both the method and the get flag, as
    // script hosts send, reads the property.
    if (flags & DISPATCH_PROPERTYGET) {
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      HRESULT hr = S_OK;
      VARIANT value;
      if (isShort) {
        value.vt = VT_I2;
        hr = id == 3 ? get_videoDevice(&value.iVal) : id == 4 ? get_realtimeAntialias(&value.iVal)
                                                                 : get_antialiasPasses(&value.iVal);
      } else {
        value.vt = VT_BSTR;
        value.bstrVal = nullptr;
        hr = id == 1    ? get_version(&value.bstrVal)
             : id == 2  ? get_backColor(&value.bstrVal)
             : id == 7  ? get_src(&value.bstrVal)
             : id == 10 ? get_mrvtype(&value.bstrVal)
                        : get_mrv_id(&value.bstrVal);
      }
      // The caller's variant takes over the string; without one, VariantClear frees it here.
      if (result) *result = value;
      else VariantClear(&value);
      return hr;
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (!convert(isShort ? VT_I2 : VT_BSTR)) return DISP_E_TYPEMISMATCH;
      HRESULT hr;
      if (isShort) {
        hr = id == 3 ? put_videoDevice(converted.iVal) : id == 4 ? put_realtimeAntialias(converted.iVal)
                                                                    : put_antialiasPasses(converted.iVal);
      } else {
        BSTR text = converted.bstrVal;
        hr = id == 1    ? put_version(text)
             : id == 2  ? put_backColor(text)
             : id == 7  ? put_src(text)
             : id == 10 ? put_mrvtype(text)
                        : put_mrv_id(text);
      }
      if (SUCCEEDED(hr)) mDirty = true;
      return hr;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  switch (id) {
    // ready takes no arguments, so a put, which brings one, is refused with DISP_E_BADPARAMCOUNT.
    // Loading from a property bag relies on that to pass over a saved ready value.
    case kDispReady: {
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      int32_t ready = 0;
      const HRESULT hr = get_ready(&ready);
      if (result) {
        result->vt = VT_I4;
        result->lVal = ready;
      }
      return hr;
    }
    case kDispDoCommand: {
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (!convert(VT_BSTR)) return DISP_E_TYPEMISMATCH;
      BSTR answer = nullptr;
      const HRESULT hr = doCommand(converted.bstrVal, &answer);
      if (result) {
        result->vt = VT_BSTR;
        result->bstrVal = answer;
      } else {
        SysFreeString(answer);
      }
      return hr;
    }
    case kDispSetFocus:
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      return SetFocus();
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---- IMRVCtrl -----------------------------------------------------------------------

HRESULT Marevo2011::GetString(const char* name, BSTR* value) {
  // Copies a host property out through a temporary String element made by the Core. An empty text
  // and a missing one both come back as a null BSTR with S_OK, so a page cannot tell them apart.
  if (!value) return E_POINTER;
  *value = nullptr;
  mHost->BindCore();
  Core* core = mHost->GetCore();
  Ref<String> text(core ? KindCastAs<String>(core->Create(Kind::String, 0)) : nullptr);
  if (!text) return S_OK;
  mHost->GetStringProperty(name, text.get());
  if (text->GetText() && *text->GetText()) *value = SysAllocStringUtf8(text->GetText());
  return S_OK;
}

HRESULT Marevo2011::PutString(const char* name, BSTR value) {
  mHost->BindCore();
  // A null BSTR is passed on as null and not as an empty text, so the host receives the two as
  // different values.
  if (!value) {
    mHost->SetStringProperty(name, nullptr);
  } else {
    const std::string text = BstrToUtf8(value);
    mHost->SetStringProperty(name, text.c_str());
  }
  return S_OK;
}

HRESULT Marevo2011::GetShort(const char* name, int16_t* value) {
  // Keeps the low 16 bits of the host's int: a stored 40000 is read back as 40000 - 65536 =
  // -25536.
  if (!value) return E_POINTER;
  mHost->BindCore();
  int number = 0;
  mHost->GetIntProperty(name, &number);
  *value = static_cast<int16_t>(static_cast<uint16_t>(number & 0xFFFF));
  return S_OK;
}

HRESULT Marevo2011::PutShort(const char* name, int16_t value) {
  mHost->BindCore();
  mHost->SetIntProperty(name, value);
  return S_OK;
}

// n is an offset from WM_APP, which is why the callers subtract WM_APP from the message number and
// this adds it back. The message is posted and not waited for; without an engine window it is
// dropped.
void Marevo2011::PostEngineCommand(int n) {
  // The message module posts to the engine window; the window's handle is
  // read here directly, since the engine thread may still be building the
  // module container this thread would otherwise walk.
  if (const HWND engine = mHost->EngineHwnd()) PostMessage(engine, WM_APP + static_cast<UINT>(n), 0, 0);
}

HRESULT Marevo2011::get_version(BSTR* value) {
  if (!value) return E_POINTER;
  mHost->BindCore();
  *value = SysAllocStringUtf8(kControlVersion);
  return S_OK;
}
HRESULT Marevo2011::put_version(BSTR value) { return PutString("version", value); }
HRESULT Marevo2011::get_backColor(BSTR* value) { return GetString("backcolor", value); }
// The value is stored before the message goes out, so the new colour is in place however soon
// WM_BACKCOLOR_CHANGED is handled. The video properties below keep the same order.
HRESULT Marevo2011::put_backColor(BSTR value) {
  PutString("backcolor", value);
  PostEngineCommand(static_cast<int>(WM_BACKCOLOR_CHANGED - WM_APP));
  return S_OK;
}
HRESULT Marevo2011::get_videoDevice(int16_t* value) { return GetShort("videodevice", value); }
HRESULT Marevo2011::put_videoDevice(int16_t value) {
  PutShort("videodevice", value);
  PostEngineCommand(static_cast<int>(WM_VIDEO_SETTINGS_CHANGED - WM_APP));
  return S_OK;
}
HRESULT Marevo2011::get_realtimeAntialias(int16_t* value) { return GetShort("realtimeantialias", value); }
HRESULT Marevo2011::put_realtimeAntialias(int16_t value) {
  PutShort("realtimeantialias", value);
  PostEngineCommand(static_cast<int>(WM_VIDEO_SETTINGS_CHANGED - WM_APP));
  return S_OK;
}
HRESULT Marevo2011::get_antialiasPasses(int16_t* value) { return GetShort("antialiaspasses", value); }
HRESULT Marevo2011::put_antialiasPasses(int16_t value) {
  PutShort("antialiaspasses", value);
  PostEngineCommand(static_cast<int>(WM_VIDEO_SETTINGS_CHANGED - WM_APP));
  return S_OK;
}
HRESULT Marevo2011::get_ready(int32_t* value) {
  if (!value) return E_POINTER;
  mHost->BindCore();
  *value = mHost->IsReady() ? 1 : 0;
  return S_OK;
}
HRESULT Marevo2011::get_src(BSTR* value) { return GetString("src", value); }
HRESULT Marevo2011::put_src(BSTR value) { return PutString("src", value); }
HRESULT Marevo2011::get_mrvtype(BSTR* value) { return GetString("mrvtype", value); }
HRESULT Marevo2011::put_mrvtype(BSTR value) { return PutString("mrvtype", value); }
HRESULT Marevo2011::get_mrv_id(BSTR* value) { return GetString("id", value); }
HRESULT Marevo2011::put_mrv_id(BSTR value) { return PutString("id", value); }

HRESULT Marevo2011::doCommand(BSTR command, BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  mHost->BindCore();
  // An oversized command is not compiled at all.
  if (!mHost->IsReady() || SysStringLen(command) > kMaxCommandLength) return S_OK;
  Core* core = mHost->GetCore();
  Ref<String> answer(core ? KindCastAs<String>(core->Create(Kind::String, 0)) : nullptr);
  if (!answer) return S_OK;
  const std::string text = BstrToUtf8(command);
  // Null and empty differ here: a command that ran without a text yields an empty BSTR, while one
  // that was not run or did not compile leaves *result null.
  if (mHost->RunCommand(text.c_str(), answer.get()))
    *result = SysAllocStringUtf8(answer->GetText() ? answer->GetText() : "");
  return S_OK;
}

HRESULT Marevo2011::SetFocus() {
  mHost->BindCore();
  mHost->FocusEngineWindow();
  return S_OK;
}

// ---- persistence ----------------------------------------------------------------------

HRESULT Marevo2011::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Marevo2011;
  return S_OK;
}

// Invoke sets the flag after a successful put; both loads clear it at their end, as does a save
// that is asked to.
HRESULT Marevo2011::IsDirty() { return mDirty ? S_OK : S_FALSE; }

HRESULT Marevo2011::InitNew() { return S_OK; }

namespace {

/// One persisted value: VT_I4 (extent), VT_I2 or VT_BSTR (null text kept
/// apart from "").
struct Record {
  std::string name;
  VARTYPE type = VT_EMPTY;
  int32_t number = 0;
  bool hasText = false;
  std::string text;
};

bool ReadExact(IStream* stream, void* data, uint32_t size) {
  uint32_t done = 0;
  return SUCCEEDED(stream->Read(data, size, &done)) && done == size;
}

bool WriteExact(IStream* stream, const void* data, uint32_t size) {
  uint32_t done = 0;
  return SUCCEEDED(stream->Write(data, size, &done)) && done == size;
}

// Little-endian whatever the machine's own order: 258 is written as the bytes 2, 1, 0, 0, and
// ReadU32 puts them together the same way.
bool WriteU32(IStream* stream, uint32_t value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return WriteExact(stream, bytes, 4);
}

bool ReadU32(IStream* stream, uint32_t* value) {
  unsigned char bytes[4];
  if (!ReadExact(stream, bytes, 4)) return false;
  *value = bytes[0] | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
  return true;
}

// A text is a 32-bit byte count followed by its bytes with no terminator. A length of 0 is valid
// and reads no bytes.
bool ReadText(IStream* stream, std::string* text) {
  uint32_t length = 0;
  if (!ReadU32(stream, &length) || length > kMaxStreamText) return false;
  text->resize(length);
  return length == 0 || ReadExact(stream, text->data(), length);
}

bool WriteText(IStream* stream, const std::string& text) {
  return WriteU32(stream, static_cast<uint32_t>(text.size())) &&
         (text.empty() || WriteExact(stream, text.data(), static_cast<uint32_t>(text.size())));
}

}  // namespace

// Reads the layout Save writes: the mark, a record count, then for each record its name, its type
// and its value, with a presence word before a text. At most 11 records are accepted, the nine
// persisted names plus _cx and _cy; Save writes 10.
HRESULT Marevo2011::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  char magic[4];
  uint32_t count = 0;
  if (!ReadExact(stream, magic, 4) || std::memcmp(magic, kStreamMagic, 4) != 0 || !ReadU32(stream, &count) ||
      count > std::size(kPersisted) + 2)
    return STG_E_READFAULT;
  // Everything is read before anything is applied.
  std::vector<Record> records(count);
  for (Record& record : records) {
    uint32_t type = 0;
    if (!ReadText(stream, &record.name) || !ReadU32(stream, &type)) return STG_E_READFAULT;
    record.type = static_cast<VARTYPE>(type);
    if (type == VT_I2 || type == VT_I4) {
      uint32_t number = 0;
      if (!ReadU32(stream, &number)) return STG_E_READFAULT;
      record.number = static_cast<int32_t>(number);
    } else if (type == VT_BSTR) {
      uint32_t present = 0;
      if (!ReadU32(stream, &present) || present > 1) return STG_E_READFAULT;
      record.hasText = present == 1;
      if (record.hasText && !ReadText(stream, &record.text)) return STG_E_READFAULT;
    } else {
      return STG_E_READFAULT;
    }
  }
  for (const Record& record : records) {
    // The extent is collected here and applied once after the loop, since SetExtent takes both
    // sides together.
    if (record.type == VT_I4 && (record.name == "_cx" || record.name == "_cy")) {
      (record.name == "_cx" ? mExtent.cx : mExtent.cy) = record.number;
      continue;
    }
    const DISPID id = ControlDispidOfName(record.name.c_str());
    // Names that resolve to nothing are passed over without failing the load, as is ready, which
    // cannot be put.
    if (id < 1 || id > 11 || id == kDispReady) continue;
    ScopedVariant value;
    if (record.type == VT_BSTR) {
      value.vt = VT_BSTR;
      value.bstrVal = record.hasText ? SysAllocStringUtf8(record.text.c_str()) : nullptr;
    } else {
      value.vt = VT_I2;
      value.iVal = static_cast<int16_t>(record.number);
    }
    // Goes through Invoke as a page's put would, so conversion and the message to a running engine
    // happen in the same way. The result is ignored: one bad value does not stop the others.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  }
  if (mExtent.cx || mExtent.cy) SetExtent(DVASPECT_CONTENT, &mExtent);
  mDirty = false;
  return S_OK;
}

HRESULT Marevo2011::Save(IStream* stream, bool clearDirty) {
  if (!stream) return E_POINTER;
  // Nine persisted names less ready plus the two extent records make 10. The loops below must
  // write exactly this many, because Load reads by the count.
  bool ok = WriteExact(stream, kStreamMagic, 4) && WriteU32(stream, std::size(kPersisted) - 1 + 2);
  for (const char* name : {"_cx", "_cy"}) {
    ok = ok && WriteText(stream, name) && WriteU32(stream, VT_I4) &&
         WriteU32(stream, static_cast<uint32_t>(name[2] == 'x' ? mExtent.cx : mExtent.cy));
  }
  for (const PersistedProperty& property : kPersisted) {
    if (property.id == kDispReady) continue;
    ScopedVariant value;
    DISPPARAMS none{};
    Invoke(property.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    ok = ok && WriteText(stream, property.name) && WriteU32(stream, value.vt);
    if (value.vt == VT_I2) {
      // Widened with its sign: -1 becomes 0xFFFFFFFF, and Load's narrowing to 16 bits gives -1
      // back.
      ok = ok && WriteU32(stream, static_cast<uint32_t>(static_cast<int32_t>(value.iVal)));
    } else {
      ok = ok && WriteU32(stream, value.bstrVal ? 1 : 0);
      if (value.bstrVal) ok = ok && WriteText(stream, BstrToUtf8(value.bstrVal));
    }
  }
  if (!ok) return STG_E_READFAULT;
  if (clearDirty) mDirty = false;
  return S_OK;
}

HRESULT Marevo2011::GetSizeMax(uint64_t* size) {
  if (!size) return E_POINTER;
  *size = 0;
  return E_NOTIMPL;
}

// Unlike the stream form, this applies each value as it is read. A name the bag lacks leaves that
// property as it was.
HRESULT Marevo2011::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  for (const char16_t* name : {u"_cx", u"_cy"}) {
    VARIANT value;
    value.vt = VT_I4;
    if (bag->Read(name, &value, log) == S_OK && value.vt == VT_I4) (name[2] == u'x' ? mExtent.cx : mExtent.cy) = value.lVal;
    VariantClear(&value);
  }
  for (const PersistedProperty& property : kPersisted) {
    const std::u16string name = Utf8ToUtf16(property.name, std::strlen(property.name));
    ScopedVariant value;
    if (bag->Read(name.c_str(), &value, log) != S_OK) continue;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    // A value that cannot be put (the read-only "ready", a bad number) is
    // left out.
    Invoke(property.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  }
  if (mExtent.cx || mExtent.cy) SetExtent(DVASPECT_CONTENT, &mExtent);
  mDirty = false;
  return S_OK;
}

HRESULT Marevo2011::Save(IPropertyBag* bag, bool clearDirty, bool) {
  if (!bag) return E_POINTER;
  for (const char16_t* name : {u"_cx", u"_cy"}) {
    VARIANT value;
    value.vt = VT_I4;
    value.lVal = name[2] == u'x' ? mExtent.cx : mExtent.cy;
    const HRESULT hr = bag->Write(name, &value);
    if (FAILED(hr)) return hr;
  }
  for (const PersistedProperty& property : kPersisted) {
    ScopedVariant value;
    DISPPARAMS none{};
    Invoke(property.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    const std::u16string name = Utf8ToUtf16(property.name, std::strlen(property.name));
    const HRESULT hr = bag->Write(name.c_str(), &value);
    if (FAILED(hr)) return hr;
  }
  if (clearDirty) mDirty = false;
  return S_OK;
}

// ---- IOleControl ---------------------------------------------------------------------------

HRESULT Marevo2011::OnAmbientPropertyChange(DISPID) { return S_OK; }
HRESULT Marevo2011::FreezeEvents(bool) { return S_OK; }

// ---- IOleObject -------------------------------------------------------------------------------

HRESULT Marevo2011::SetClientSite(IOleClientSite* site) {
  // Asks the site's container moniker for the page address. OnCreate derives the base URL from it,
  // so the site has to be set before DoVerb makes the window. If a step fails, mPageUrl keeps its
  // former value.
  if (site) {
    ComPtr<IMoniker> moniker;
    ComPtr<IBindCtx> context;
    if (SUCCEEDED(site->GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, moniker.Receive())) && moniker &&
        SUCCEEDED(CreateBindCtx(0, context.Receive()))) {
      ScopedBstr name;
      if (SUCCEEDED(moniker->GetDisplayName(context.Get(), nullptr, name.Receive())) && name.Get())
        mPageUrl = name.Utf8();
    }
    // The new site gains its reference before the old one loses its own, so setting the same site
    // twice cannot destroy it in between.
    site->AddRef();
  }
  if (mSite) mSite->Release();
  mSite = site;
  return S_OK;
}

HRESULT Marevo2011::GetClientSite(IOleClientSite** out) {
  if (!out) return E_POINTER;
  *out = mSite;
  if (mSite) mSite->AddRef();
  return S_OK;
}

HRESULT Marevo2011::Close(uint32_t) { return InPlaceDeactivate(); }

HRESULT Marevo2011::DoVerb(int32_t verb, const MSG*, IOleClientSite*, int32_t, HWND parent, const RECT* rect) {
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_PRIMARY) return E_NOTIMPL;
  // A control that is already active is only moved, or left alone when no rectangle is given.
  if (mWindow) return rect ? SetObjectRects(rect, rect) : S_OK;
  if (!rect) return E_POINTER;
  if ((parent && !IsWindow(parent)) || !EnsureWindowClass()) return E_INVALIDARG;
  const uint32_t style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
  // CreateWindowEx runs WM_NCCREATE and WM_CREATE before it returns: the first stores this in the
  // window, the second sets mWindow and starts the engine. If the engine does not start,
  // OnCreate's -1 makes the creation fail.
  const HWND made = CreateWindowEx(0, kControlWindowClass, "Marevo2011", style, rect->left, rect->top,
                                   rect->right - rect->left, rect->bottom - rect->top, parent, 0, mModule, this);
  if (!made) {
    // WM_CREATE may already have set mWindow by the time creation fails, so it must be cleared
    // here.
    mWindow = 0;
    return E_FAIL;
  }
  mWindow = made;
  return S_OK;
}

HRESULT Marevo2011::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

HRESULT Marevo2011::SetExtent(uint32_t aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  if (!size) return E_POINTER;
  // The exact extent is kept for GetExtent and for saving; the host gets rounded pixels. 5000 by
  // 2540 units become 189 by 96.
  mExtent = *size;
  mHost->BindCore();
  mHost->SetIntProperty("width", MulDiv(size->cx, kPixelsPerInch, kHimetricPerInch));
  mHost->SetIntProperty("height", MulDiv(size->cy, kPixelsPerInch, kHimetricPerInch));
  return S_OK;
}

HRESULT Marevo2011::GetExtent(uint32_t aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  *size = mExtent;
  return S_OK;
}

HRESULT Marevo2011::GetMiscStatus(uint32_t, uint32_t* status) {
  if (!status) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

// ---- windows ------------------------------------------------------------------------------------

HRESULT Marevo2011::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = mWindow;
  return mWindow ? S_OK : E_FAIL;
}

HRESULT Marevo2011::ContextSensitiveHelp(bool) { return E_NOTIMPL; }

HRESULT Marevo2011::InPlaceDeactivate() {
  const HWND window = mWindow;
  // The engine stops while its host window still takes messages; the
  // window's end then finds nothing left to stop.
  mHost->BindCore();
  mHost->StopEngineThread();
  if (window) DestroyWindow(window);
  mWindow = 0;
  // The attached window goes after the control's, which may be its child, and ReleaseDisplay comes
  // last because a window still shown keeps the backend. Calling this method again finds both
  // handles 0 and only repeats the engine stop.
  if (mAttached) {
    DestroyWindow(mAttached);
    mAttached = 0;
    ReleaseDisplay();
  }
  return S_OK;
}

HRESULT Marevo2011::UIDeactivate() { return S_OK; }

// position holds edges, not a size: left 10 and right 110 make a width of 100. The clip rectangle
// is unused.
HRESULT Marevo2011::SetObjectRects(const RECT* position, const RECT*) {
  if (!position) return E_POINTER;
  if (!mWindow) return E_UNEXPECTED;
  return MoveWindow(mWindow, position->left, position->top, position->right - position->left,
                    position->bottom - position->top, true)
             ? S_OK
             : E_FAIL;
}

HRESULT Marevo2011::ReactivateAndUndo() { return E_NOTIMPL; }
HRESULT Marevo2011::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) { return S_FALSE; }
HRESULT Marevo2011::TranslateAccelerator(MSG*) { return S_FALSE; }
HRESULT Marevo2011::OnFrameWindowActivate(bool) { return S_OK; }
HRESULT Marevo2011::OnDocWindowActivate(bool) { return S_OK; }
HRESULT Marevo2011::EnableModeless(bool) { return S_OK; }

HRESULT Marevo2011::Draw(uint32_t aspect, int32_t, HDC dc, const RECT* bounds) {
  if (aspect != DVASPECT_CONTENT) return E_NOTIMPL;
  if (!bounds) return E_INVALIDARG;
  OnDraw(dc, bounds);
  return S_OK;
}

HRESULT Marevo2011::GetExtent(uint32_t aspect, int32_t, SIZEL* size) { return GetExtent(aspect, size); }

HRESULT Marevo2011::GetViewStatus(uint32_t* status) {
  if (!status) return E_POINTER;
  *status = 0;
  return S_OK;
}

HRESULT Marevo2011::FindConnectionPoint(const IID& iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == DIID__IMRVCtrlEvents) return Answer(static_cast<IConnectionPoint*>(&mEvents), reinterpret_cast<void**>(out));
  if (iid == IID_IPropertyNotifySink)
    return Answer(static_cast<IConnectionPoint*>(&mPropertyNotify), reinterpret_cast<void**>(out));
  return E_NOINTERFACE;
}

HRESULT Marevo2011::InterfaceSupportsErrorInfo(const IID& iid) { return iid == IID_IMRVCtrl ? S_OK : S_FALSE; }

HRESULT Marevo2011::GetClassInfo(ITypeInfo** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT Marevo2011::GetGUID(uint32_t kind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = DIID__IMRVCtrlEvents;
  return S_OK;
}

HRESULT Marevo2011::PumpMessages(uint32_t waitMs) {
  MSG msg;
  // Waits only when the queue is empty, so messages already there are handled at once. With waitMs
  // 0 the call drains the queue and returns without waiting.
  if (waitMs && !PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE))
    MsgWaitForMultipleObjects(0, nullptr, false, waitMs, QS_ALLEVENTS);
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // WM_QUIT has been taken off the queue, so S_FALSE is the caller's one notice of it; messages
    // behind it stay queued.
    if (msg.message == WM_QUIT) return S_FALSE;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return S_OK;
}

HRESULT Marevo2011::AttachNativeParent(uintptr_t nativeWindow, HWND* parent) {
  if (!parent) return E_POINTER;
  *parent = 0;
  if (!nativeWindow) return E_INVALIDARG;
  // One attachment at a time, and it has to come before DoVerb, which can then take the handle
  // from *parent as its parent window.
  if (mWindow || mAttached) return E_UNEXPECTED;
  if (!EnsureWindowClass()) return E_FAIL;
  if (!AcquireDisplay()) return E_FAIL;
  // No creation parameter: the control's window procedure leaves this
  // window to the default handling.
  const HWND made =
      CreateWindowEx(0, kControlWindowClass, "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1, 1, 0, 0, mModule,
                     nullptr);
  if (!made || !EmbedInForeignX11Window(made, nativeWindow)) {
    if (made) DestroyWindow(made);
    ReleaseDisplay();
    return E_FAIL;
  }
  mAttached = made;
  *parent = made;
  return S_OK;
}

// Call with pixels null and capacity 0 to learn the size, then with a buffer. capacity counts
// 32-bit pixels, not bytes, and when it is too small the size is still filled in.
HRESULT Marevo2011::EngineImage(uint32_t* pixels, uint32_t capacity, int32_t* width, int32_t* height) {
  if (!width || !height || (!pixels && capacity)) return E_POINTER;
  *width = *height = 0;
  const HWND engine = mWindow ? mHost->EngineHwnd() : 0;
  if (!engine) return E_UNEXPECTED;
  ClientImage image(engine);
  if (!image || image.Width() <= 0 || image.Height() <= 0 || !image.Pixels()) return E_UNEXPECTED;
  *width = image.Width();
  *height = image.Height();
  if (!pixels) return S_OK;
  const uint64_t needed = static_cast<uint64_t>(image.Width()) * static_cast<uint64_t>(image.Height());
  if (capacity < needed) return E_INVALIDARG;
  for (int y = 0; y < image.Height(); ++y) {
    // The pitch is in bytes and may be larger than a row's pixels, so rows are copied one at a
    // time and packed: a width of 100 copies 400 bytes and advances the target by 100 pixels.
    const char* row = reinterpret_cast<const char*>(image.Pixels()) + static_cast<ptrdiff_t>(y) * image.Pitch();
    std::memcpy(pixels + static_cast<size_t>(y) * image.Width(), row, static_cast<size_t>(image.Width()) * 4);
  }
  return S_OK;
}

HRESULT Marevo2011::Fire_MRVEvent(BSTR text) {
  HRESULT failed = S_OK;
  // Each sink is held through its call: a handler may disconnect itself.
  const std::vector<IUnknown*> sinks = mEvents.Sinks();
  for (IUnknown* sink : sinks) sink->AddRef();
  for (IUnknown* sink : sinks) {
    ScopedVariant argument;
    argument.vt = VT_BSTR;
    // Each sink gets its own copy, so a handler that alters it does not affect the next one. A
    // failing sink does not stop the rest, and the last failure is returned.
    argument.bstrVal = SysAllocStringLen(text, SysStringLen(text));
    DISPPARAMS params{&argument, nullptr, 1, 0};
    ScopedVariant result;
    const HRESULT hr = static_cast<IDispatch*>(sink)->Invoke(kDispMRVEvent, IID_NULL, LOCALE_USER_DEFAULT,
                                                             DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    if (FAILED(hr)) failed = hr;
  }
  for (IUnknown* sink : sinks) sink->Release();
  return failed;
}

void Marevo2011::OpenUrlInPage(const char* url) {
  if (!url) return;
  // Resolved against the page's folder; only web addresses reach the page.
  Core* core = mHost->GetCore();
  Ref<String> resolved(core ? KindCastAs<String>(core->Create(Kind::String, 0)) : nullptr);
  if (!resolved) return;
  mHost->ResolveUrl(url, resolved.get());
  const char* target = resolved->GetText();
  if (!target) return;
  std::string scheme;
  try {
    scheme = Poco::URI(target).getScheme();
  } catch (const Poco::Exception&) {
    return;
  } catch (const std::exception&) {
    return;
  }
  if (scheme != "http" && scheme != "https") return;
  if (!mSite) {
    ShellOpen(target);
    return;
  }
  // Walks from the site to its container, the document and the window. If one of them cannot be
  // had, the request ends without an error.
  ComPtr<IOleContainer> container;
  if (FAILED(mSite->GetContainer(container.Receive())) || !container) return;
  ComPtr<IHTMLDocument2> document;
  if (FAILED(container->QueryInterface(IID_IHTMLDocument2, document.ReceiveVoid())) || !document) return;
  ComPtr<IHTMLWindow2> window;
  if (FAILED(document->get_parentWindow(window.Receive())) || !window) return;
  ScopedBstr address(target), name(target), features("");
  ComPtr<IHTMLWindow2> opened;
  // If the new window is refused, for instance by a pop-up blocker, the page itself is sent to the
  // address.
  if (FAILED(window->open(address.Get(), name.Get(), features.Get(), VARIANT_FALSE, opened.Receive())))
    document->put_URL(address.Get());
}

// Runs inside CreateWindowEx. The window handle, base URL and size are stored before
// StartEngineThread, so the new thread can find them from its start. A return of -1 cancels the
// window, and DoVerb then answers E_FAIL.
int Marevo2011::OnCreate(HWND hwnd) {
  mHost->BindCore();
  // What WM_PAINT and WM_ERASEBKGND draw lands in the window's client image.
  UseTextWindowDCs();
  SetWindowLongPtr(hwnd, GWL_STYLE, GetWindowLongPtr(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);
  mHost->SetIntProperty("hwnd", static_cast<int>(hwnd));
  std::string base;
  if (PageBaseUrl(mPageUrl.c_str(), &base)) mHost->SetStringProperty("baseurl", base.c_str());
  RECT client;
  if (GetClientRect(hwnd, &client)) {
    mHost->SetIntProperty("width", client.right - client.left);
    mHost->SetIntProperty("height", client.bottom - client.top);
  }
  return mHost->StartEngineThread(hwnd) ? 0 : -1;
}

void Marevo2011::OnEraseBackground(HDC dc) {
  mHost->BindCore();
  const uint32_t colour = mHost->BackgroundColor();
  RECT client;
  if (!dc || !GetClientRect(mWindow, &client)) return;
  // The colour is held as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. OnDraw splits it
  // the same way.
  HBRUSH brush = CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  if (!brush) return;
  FillRect(dc, &client, brush);
  DeleteObject(brush);
}

// lParam carries a reference to an element, which this method releases whatever the request is.
// Request 0 passes its text to the event sinks, with an empty text if there is none; request 1
// opens it as an address and needs a text.
void Marevo2011::OnHostRequest(WPARAM wParam, LPARAM lParam) {
  mHost->BindCore();
  Element* element = reinterpret_cast<Element*>(lParam);
  auto* text = KindCastAs<String>(element);
  const char* value = text ? text->GetText() : nullptr;
  if (wParam == 0) {
    ScopedBstr event(value ? value : "");
    Fire_MRVEvent(event.Get());
  } else if (wParam == 1 && value) {
    OpenUrlInPage(value);
  }
  if (element) element->Release();
}

void Marevo2011::OnDraw(HDC dc, const RECT* bounds) {
  mHost->BindCore();
  // Our drawing layer has no pens or clip regions: the bounds are filled
  // with the background colour, which is what the page shows around the
  // engine's window.
  if (dc && bounds) {
    const uint32_t colour = mHost->BackgroundColor();
    HBRUSH brush = CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
    if (brush) {
      FillRect(dc, bounds, brush);
      DeleteObject(brush);
    }
  }
  // Sent even when nothing was filled: the fill covers only the background, so each paint of the
  // control also asks the engine to redraw.
  PostEngineCommand(static_cast<int>(WM_REDRAW - WM_APP));
}

LRESULT Marevo2011::WindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Set here because CreateWindowEx has not returned yet, and handlers that run during
      // creation, such as OnEraseBackground, use mWindow.
      mWindow = hwnd;
      return OnCreate(hwnd);
    case WM_DESTROY:
      // Also covers a window destroyed from outside, without InPlaceDeactivate; the engine is told
      // to stop while its host window still exists.
      mHost->BindCore();
      mHost->StopEngineThread();
      return 0;
    case WM_SIZE:
      mHost->BindCore();
      // The low word is the width and the high word the height: 0x00F00140 is 320 by 240.
      mHost->ResizeEngineWindow(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case WM_ERASEBKGND:
      OnEraseBackground(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_HOST_REQUEST:
      OnHostRequest(wParam, lParam);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client;
      GetClientRect(hwnd, &client);
      OnDraw(dc, &client);
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// Links a window to its control. The creation parameter arrives with WM_NCCREATE and is stored in
// the window; messages before it, and those of an AttachNativeParent window, whose parameter is
// null, get the default handling.
LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<intptr_t>(create ? create->lpCreateParams : nullptr));
  }
  auto* control = reinterpret_cast<Marevo2011*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!control || message == WM_NCCREATE) return DefWindowProc(hwnd, message, wParam, lParam);
  // WM_NCDESTROY is the last message a window gets; clearing the pointer keeps anything later from
  // reaching a control that may be gone.
  if (message == WM_NCDESTROY) SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
  return control->WindowMessage(hwnd, message, wParam, lParam);
}

}  // namespace MRV2
