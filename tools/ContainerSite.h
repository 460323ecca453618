// The page side of a control container: a client site whose container
// moniker names the page URL, an HTML document and window that record
// what the control asks of them, and an event sink that keeps the texts of
// MRVEvent. mrvcontainer and the control tests share them. Page thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/com/ComObjects.h"

namespace MrvTools {

using namespace Platform;

/// IDispatch members a page object does not offer.
template <class Interface>
class PageDispatch : public RefCounted<Interface> {
public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return count ? S_OK : E_POINTER;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

/// The page's window: records each open(url) call; open fails when told.
class PageWindow final : public PageDispatch<IHTMLWindow2> {
public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IHTMLWindow2) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IHTMLWindow2*>(this);
    return S_OK;
  }
  HRESULT open(BSTR url, BSTR, BSTR, VARIANT_BOOL, IHTMLWindow2** result) override {
    if (result) *result = nullptr;
    opened.push_back(BstrToUtf8(url));
    if (onOpen) onOpen(opened.back());
    return failOpen ? E_FAIL : S_OK;
  }
  std::vector<std::string> opened;
  bool failOpen = false;
  std::function<void(const std::string&)> onOpen;
};

/// The page's document: its window, and each put_URL recorded.
class PageDocument final : public PageDispatch<IHTMLDocument2> {
public:
  PageDocument() : window(new PageWindow()) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IHTMLDocument2 && iid != IID_IOleContainer)
      return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IHTMLDocument2*>(this);
    return S_OK;
  }
  HRESULT get_parentWindow(IHTMLWindow2** out) override {
    if (!out) return E_POINTER;
    window->AddRef();
    *out = window;
    return S_OK;
  }
  HRESULT put_URL(BSTR url) override {
    navigated.push_back(BstrToUtf8(url));
    return S_OK;
  }
  PageWindow* window;
  std::vector<std::string> navigated;

private:
  ~PageDocument() override { window->Release(); }
};

/// The container: answers IOleContainer and hands out the document.
class PageContainer final : public RefCounted<IOleContainer> {
public:
  explicit PageContainer(PageDocument* document) : mDocument(document) { mDocument->AddRef(); }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IHTMLDocument2) return mDocument->QueryInterface(iid, out);
    if (iid != IID_IUnknown && iid != IID_IOleContainer) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IOleContainer*>(this);
    return S_OK;
  }
  HRESULT LockContainer(bool) override { return S_OK; }

private:
  ~PageContainer() override { mDocument->Release(); }
  PageDocument* mDocument;
};

/// A moniker whose display name is the page URL.
class PageMoniker final : public RefCounted<IMoniker> {
public:
  explicit PageMoniker(std::string url) : mUrl(std::move(url)) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IMoniker) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IMoniker*>(this);
    return S_OK;
  }
  HRESULT GetDisplayName(IBindCtx* context, IMoniker*, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!context) return E_INVALIDARG;
    *name = SysAllocStringUtf8(mUrl.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }

private:
  std::string mUrl;
};

/// The client site: the page URL as its container's moniker (none when
/// the URL is empty), and a container holding an HTML document.
class PageSite final : public RefCounted<IOleClientSite> {
public:
  explicit PageSite(std::string pageUrl) : mPageUrl(std::move(pageUrl)), document(new PageDocument()) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IOleClientSite) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IOleClientSite*>(this);
    return S_OK;
  }
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(uint32_t, uint32_t which, IMoniker** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (which != OLEWHICHMK_CONTAINER || mPageUrl.empty()) return E_FAIL;
    *out = new PageMoniker(mPageUrl);
    return S_OK;
  }
  HRESULT GetContainer(IOleContainer** out) override {
    if (!out) return E_POINTER;
    *out = noContainer ? nullptr : new PageContainer(document);
    return noContainer ? E_NOINTERFACE : S_OK;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(bool) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

  bool noContainer = false;

private:
  ~PageSite() override { document->Release(); }
  std::string mPageUrl;

public:
  PageDocument* document;
};

/// The event sink: keeps the text of each MRVEvent (DISPID 1) call and
/// hands it to onEvent when set.
class EventSink final : public PageDispatch<IDispatch> {
public:
  explicit EventSink(const IID& eventIid) : mEventIid(eventIid) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != mEventIid) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1 || !params->rgvarg || params->rgvarg[0].vt != VT_BSTR) return DISP_E_BADPARAMCOUNT;
    events.push_back(BstrToUtf8(params->rgvarg[0].bstrVal));
    if (onEvent) onEvent(events.back());
    return S_OK;
  }
  std::vector<std::string> events;
  std::function<void(const std::string&)> onEvent;

private:
  IID mEventIid;
};

}  // namespace MrvTools
