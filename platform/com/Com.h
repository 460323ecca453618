// Platform layer: a small COM-like object model.
//
// Stands in for the parts of COM and OLE automation an in-process control
// and its container use: HRESULT codes, GUIDs with their "{...}" text,
// BSTR (length-prefixed UTF-16), VARIANT (EMPTY, I2, I4, R8, BOOL, BSTR,
// DISPATCH, UNKNOWN) with init, clear, copy and change-type, DISPPARAMS,
// and the interfaces a control answers to and a container offers it.
// Supports:
//  - Interfaces are abstract C++ classes; QueryInterface takes the IID.
//    Standard interfaces use their published IIDs.
//  - Narrow text is UTF-8; BSTRs are UTF-16. Invalid UTF-8 reads as
//    Windows-1252, lone surrogates write as U+FFFD.
//  - Interfaces a control lists but nobody calls here (IOleControl,
//    IOleInPlaceActiveObject, IViewObject2/Ex, the windowless in-place
//    object, IProvideClassInfo) carry only what the engine's control needs.
// Limits: no apartments, marshalling, type libraries or aggregation; every
// object lives in the process that made it. A BSTR or VARIANT belongs to
// one thread at a time.
// Dependencies: none beyond the window layer's handle and rectangle types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Window.h"

namespace Platform {

using HRESULT = int32_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
/// The HRESULT of a Win32 error code (0 stays S_OK).
inline constexpr HRESULT HRESULT_FROM_WIN32(long code) {
  return code <= 0 ? static_cast<HRESULT>(code)
                   : static_cast<HRESULT>((static_cast<uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
using IID = GUID;
using CLSID = GUID;
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

inline constexpr GUID GUID_NULL{};
inline constexpr const IID& IID_NULL = GUID_NULL;

/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals.
std::string GuidToString(const GUID& guid);
/// Reads that form (with braces, hexadecimal in either case); false and
/// *guid unchanged for anything else.
bool GuidFromString(const char* text, GUID* guid);

// ---- text ------------------------------------------------------------------

/// UTF-16 of UTF-8 text; bytes that are not UTF-8 read as Windows-1252.
std::u16string Utf8ToUtf16(const char* text, size_t length);
/// UTF-8 of UTF-16 text; lone surrogates become U+FFFD.
std::string Utf16ToUtf8(const OLECHAR* text, size_t length);

/// A new BSTR holding the UTF-16 text (length units); null for null text
/// or no memory.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
/// A new BSTR of a terminated UTF-16 text; null for null.
BSTR SysAllocString(const OLECHAR* text);
/// A new BSTR of UTF-8 text; null for null.
BSTR SysAllocStringUtf8(const char* text);
/// Frees a BSTR; null is fine.
void SysFreeString(BSTR text);
/// The length in UTF-16 units; 0 for null.
uint32_t SysStringLen(BSTR text);
/// The UTF-8 text of a BSTR ("" for null).
std::string BstrToUtf8(BSTR text);

// ---- VARIANT ---------------------------------------------------------------

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

class IUnknown;
class IDispatch;

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    int16_t iVal;
    int32_t lVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IDispatch* pdispVal;
    IUnknown* punkVal;
  };
  VARIANT() : lVal(0) {}
};
using VARIANTARG = VARIANT;

/// Makes v empty without freeing anything.
void VariantInit(VARIANT* v);
/// Frees what v holds (BSTR, interface reference) and makes it empty.
HRESULT VariantClear(VARIANT* v);
/// Clears dest, then copies source into it (a new BSTR, an added
/// reference). E_INVALIDARG for null pointers or an unknown type.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
/// Converts source to type into dest (dest may be source). I2 and I4 to
/// and from decimal text (C locale, range checked), R8 to I2 and I4
/// rounding half to even, BOOL to "True"/"False" and back, the number
/// types among themselves; DISP_E_OVERFLOW out of range,
/// DISP_E_TYPEMISMATCH otherwise. dest is untouched on failure.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE type);

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

struct DISPPARAMS {
  VARIANTARG* rgvarg = nullptr;         // arguments, last first
  DISPID* rgdispidNamedArgs = nullptr;  // ids of the first cNamedArgs
  uint32_t cArgs = 0;
  uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
  uint16_t wCode = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  HRESULT scode = 0;
};

struct SIZEL {
  int32_t cx = 0;
  int32_t cy = 0;
};

// ---- interfaces -------------------------------------------------------------

/// Reference counted, asked for further interfaces by IID. Counts are
/// atomic: AddRef and Release may come from any thread.
class IUnknown {
public:
  /// S_OK with *out holding a new reference, E_NOINTERFACE (out null) or
  /// E_POINTER.
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  /// The new count.
  virtual uint32_t AddRef() = 0;
  /// The new count; the object is gone at 0.
  virtual uint32_t Release() = 0;

protected:
  ~IUnknown() = default;
};

class ITypeInfo;

/// Late-bound calls by DISPID.
class IDispatch : public IUnknown {
public:
  /// The count of type informations (0 or 1).
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** out) = 0;
  /// Fills ids[i] for names[i] in order; DISP_E_UNKNOWNNAME at the first
  /// unknown name (the ones after it are not filled).
  virtual HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, uint32_t count, LCID lcid, DISPID* ids) = 0;
  /// Calls a member; see DISPATCH_* and DISPPARAMS.
  virtual HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, uint32_t* argumentError) = 0;
};

/// Makes the objects of one class.
class IClassFactory : public IUnknown {
public:
  /// A new object asked for iid; CLASS_E_NOAGGREGATION with an outer.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  /// Holds (true) or lets go (false) of the server's lock count.
  virtual HRESULT LockServer(bool lock) = 0;
};

class IConnectionPointContainer;

/// One outgoing interface's connections.
class IConnectionPoint : public IUnknown {
public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  /// Connects sink (asked for the outgoing interface); *cookie names it.
  /// CONNECT_E_CANNOTCONNECT when sink lacks the interface.
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  /// CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

class IConnectionPointContainer : public IUnknown {
public:
  /// The connection point of an outgoing interface; E_NOINTERFACE
  /// (CONNECT_E_NOCONNECTION in COM's words) when the object has none.
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;
};

class IPropertyNotifySink : public IUnknown {
public:
  virtual HRESULT OnChanged(DISPID id) = 0;
  virtual HRESULT OnRequestEdit(DISPID id) = 0;
};

class IPersist : public IUnknown {
public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

class IErrorLog : public IUnknown {
public:
  virtual HRESULT AddError(const OLECHAR* name, EXCEPINFO* info) = 0;
};

/// Named values, as a page's parameters.
class IPropertyBag : public IUnknown {
public:
  /// Reads name into value (its vt asks for a type, VT_EMPTY for any);
  /// E_INVALIDARG when the bag has no such name.
  virtual HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(const OLECHAR* name, VARIANT* value) = 0;
};

class IPersistPropertyBag : public IPersist {
public:
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAll) = 0;
};

/// A byte stream with a read/write position.
class IStream : public IUnknown {
public:
  /// Reads up to size bytes; *done (may be null) the count read. S_OK,
  /// S_FALSE when fewer bytes were left.
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* done) = 0;
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* done) = 0;
};

class IPersistStreamInit : public IPersist {
public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;
};

class IBindCtx : public IUnknown {};
/// A new, empty bind context.
HRESULT CreateBindCtx(uint32_t reserved, IBindCtx** out);

class IMoniker : public IUnknown {
public:
  /// *name: a new BSTR the caller frees with SysFreeString.
  virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, BSTR* name) = 0;
};

class IOleContainer : public IUnknown {
public:
  virtual HRESULT LockContainer(bool lock) = 0;
};

inline constexpr uint32_t OLEGETMONIKER_ONLYIFTHERE = 1;
inline constexpr uint32_t OLEGETMONIKER_TEMPFORUSER = 4;
inline constexpr uint32_t OLEWHICHMK_CONTAINER = 1;
inline constexpr uint32_t OLEWHICHMK_OBJREL = 2;
inline constexpr uint32_t OLEWHICHMK_OBJFULL = 3;

class IOleClientSite : public IUnknown {
public:
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(uint32_t assign, uint32_t which, IMoniker** out) = 0;
  virtual HRESULT GetContainer(IOleContainer** out) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(bool show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;
};

inline constexpr int32_t OLEIVERB_PRIMARY = 0;
inline constexpr int32_t OLEIVERB_SHOW = -1;
inline constexpr int32_t OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr uint32_t DVASPECT_CONTENT = 1;
inline constexpr uint32_t OLECLOSE_NOSAVE = 1;
inline constexpr uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;

class IOleObject : public IUnknown {
public:
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  /// S_OK with a new reference in *out, or with null when there is no site.
  virtual HRESULT GetClientSite(IOleClientSite** out) = 0;
  virtual HRESULT Close(uint32_t saveOption) = 0;
  /// OLEIVERB_INPLACEACTIVATE (or SHOW, PRIMARY): makes the object's window
  /// a child of parent at rect.
  virtual HRESULT DoVerb(int32_t verb, const MSG* msg, IOleClientSite* site, int32_t index, HWND parent,
                         const RECT* rect) = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  /// The extent in HIMETRIC (0.01 mm).
  virtual HRESULT SetExtent(uint32_t aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(uint32_t aspect, SIZEL* size) = 0;
  virtual HRESULT GetMiscStatus(uint32_t aspect, uint32_t* status) = 0;
};

class IOleWindow : public IUnknown {
public:
  /// The object's window, E_FAIL while it has none.
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(bool enter) = 0;
};

class IOleInPlaceObject : public IOleWindow {
public:
  /// Destroys the object's window.
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  /// Moves the object's window to position (in the parent's pixels).
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;
};

class IOleInPlaceObjectWindowless : public IOleInPlaceObject {
public:
  virtual HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
};

class IOleInPlaceActiveObject : public IOleWindow {
public:
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
  virtual HRESULT OnFrameWindowActivate(bool active) = 0;
  virtual HRESULT OnDocWindowActivate(bool active) = 0;
  virtual HRESULT EnableModeless(bool enable) = 0;
};

class IOleControl : public IUnknown {
public:
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  virtual HRESULT FreezeEvents(bool freeze) = 0;
};

/// Drawing an object into a device context.
class IViewObject : public IUnknown {
public:
  /// Draws the content aspect into dc within bounds (device pixels).
  virtual HRESULT Draw(uint32_t aspect, int32_t index, HDC dc, const RECT* bounds) = 0;
};
class IViewObject2 : public IViewObject {
public:
  virtual HRESULT GetExtent(uint32_t aspect, int32_t index, SIZEL* size) = 0;
};
class IViewObjectEx : public IViewObject2 {
public:
  virtual HRESULT GetViewStatus(uint32_t* status) = 0;
};

class ISupportErrorInfo : public IUnknown {
public:
  /// S_OK when iid's members give error information, S_FALSE otherwise.
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};

class IProvideClassInfo : public IUnknown {
public:
  /// E_NOTIMPL here: there are no type libraries.
  virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;
};
inline constexpr uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
class IProvideClassInfo2 : public IProvideClassInfo {
public:
  /// The default event interface for GUIDKIND_DEFAULT_SOURCE_DISP_IID.
  virtual HRESULT GetGUID(uint32_t kind, GUID* guid) = 0;
};

/// Ours: an in-process object whose windows live in its own copy of the
/// window layer has its container pump them through this interface (on
/// Win32 one message loop serves every window of a thread).
class IMessagePump : public IUnknown {
public:
  /// Dispatches what waits for the calling thread's windows of the
  /// object's window layer, waiting up to waitMs for the first message.
  /// S_OK, or S_FALSE when the quit message was seen. Page thread.
  virtual HRESULT PumpMessages(uint32_t waitMs) = 0;
  /// Makes a window of the object's window layer inside nativeWindow (an
  /// X window of the container's display) and gives it in *parent, to be
  /// passed as DoVerb's parent: the container's own windows mean nothing
  /// in the object's layer. The window takes nativeWindow's size and
  /// follows it; the object destroys it on InPlaceDeactivate and at its
  /// end. S_OK; E_POINTER for a null parent, E_INVALIDARG for window 0,
  /// E_UNEXPECTED while the object is active or holds such a window
  /// already, E_FAIL when there is no display or the window cannot be made
  /// (*parent is 0 then). Page thread.
  virtual HRESULT AttachNativeParent(uintptr_t nativeWindow, HWND* parent) = 0;
  /// The object's drawing as the container would see it: copies the
  /// client image of its engine window (pixels 0x00RRGGBB, rows top-down,
  /// *width pixels apart) into pixels and gives its size. With pixels null
  /// and capacity 0 only the size is given. S_OK; E_POINTER for a null
  /// width or height, or null pixels with a capacity; E_UNEXPECTED while
  /// there is no engine window (size 0 x 0); E_INVALIDARG when capacity
  /// (in pixels) is below the size given (nothing is copied). Page thread.
  virtual HRESULT EngineImage(uint32_t* pixels, uint32_t capacity, int32_t* width, int32_t* height) = 0;
};

class IHTMLWindow2 : public IDispatch {
public:
  /// Opens url in a window of that name; *result (may be null) the window.
  virtual HRESULT open(BSTR url, BSTR name, BSTR features, VARIANT_BOOL replace, IHTMLWindow2** result) = 0;
};

class IHTMLDocument2 : public IDispatch {
public:
  virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;
  /// Navigates the document to url.
  virtual HRESULT put_URL(BSTR url) = 0;
};

// Published interface identifiers.
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IConnectionPoint;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IPropertyNotifySink;
extern const IID IID_IPersist;
extern const IID IID_IErrorLog;
extern const IID IID_IPropertyBag;
extern const IID IID_IPersistPropertyBag;
extern const IID IID_IStream;
extern const IID IID_IPersistStreamInit;
extern const IID IID_IBindCtx;
extern const IID IID_IMoniker;
extern const IID IID_IOleContainer;
extern const IID IID_IOleClientSite;
extern const IID IID_IOleObject;
extern const IID IID_IOleWindow;
extern const IID IID_IOleInPlaceObject;
extern const IID IID_IOleInPlaceObjectWindowless;
extern const IID IID_IOleInPlaceActiveObject;
extern const IID IID_IOleControl;
extern const IID IID_IViewObject;
extern const IID IID_IViewObject2;
extern const IID IID_IViewObjectEx;
extern const IID IID_ISupportErrorInfo;
extern const IID IID_IProvideClassInfo;
extern const IID IID_IProvideClassInfo2;
extern const IID IID_IHTMLDocument2;
extern const IID IID_IHTMLWindow2;
/// Ours.
extern const IID IID_IMessagePump;

// Published component categories.
extern const GUID CATID_Control;
extern const GUID CATID_SafeForScripting;
extern const GUID CATID_SafeForInitializing;
extern const GUID CATID_PersistsToPropertyBag;

}  // namespace Platform
