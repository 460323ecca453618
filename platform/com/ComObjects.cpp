/*
 * Implements the objects a control and its container share: a list of connected sinks, a set of
 * named variants and a byte buffer used as a stream. ConnectionPoint keeps the references that
 * Advise obtains until Unadvise, UnadviseAll or its destructor releases them. PropertyBag finds
 * values by a linear search that ignores ASCII case, after turning UTF-16 names into UTF-8.
 * MemoryStream has one position for reads and writes, so Rewind must come between writing bytes
 * and reading them back. Nothing here locks the lists or the buffer.
 */
#include "platform/com/ComObjects.h"

#include <algorithm>
#include <cstring>

#include "platform/AsciiCase.h"

namespace Platform {

std::string OleToUtf8(const OLECHAR* text) {
  if (!text) return {};
  size_t length = 0;
  while (text[length]) ++length;
  return Utf16ToUtf8(text, length);
}

namespace {

}  // namespace

// ---- ConnectionPoint --------------------------------------------------------

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IConnectionPoint*>(this);
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = mIid;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  // This reference belongs to the caller. The point keeps mOwner uncounted, since a counted
  // reference would make the owner hold itself alive.
  mOwner->AddRef();
  *out = mOwner;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  void* asked = nullptr;
  // The reference gained here is the one mSinks keeps; sink itself gets no further AddRef.
  if (FAILED(sink->QueryInterface(mIid, &asked)) || !asked) return CONNECT_E_CANNOTCONNECT;
  const uint32_t id = mNextCookie++;
  mSinks.emplace_back(id, static_cast<IUnknown*>(asked));
  *cookie = id;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
  for (auto it = mSinks.begin(); it != mSinks.end(); ++it) {
    if (it->first != cookie) continue;
    IUnknown* sink = it->second;
    // The entry goes before the Release, which can run the sink's own code; a call back into this
    // point could change mSinks and invalidate the iterator.
    mSinks.erase(it);
    sink->Release();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

// The list is a copy, so connections may change while the caller walks it. No references are
// added: a pointer is good only while something still holds that sink.
std::vector<IUnknown*> ConnectionPoint::Sinks() const {
  std::vector<IUnknown*> sinks;
  sinks.reserve(mSinks.size());
  for (const auto& entry : mSinks) sinks.push_back(entry.second);
  return sinks;
}

void ConnectionPoint::UnadviseAll() {
  std::vector<std::pair<uint32_t, IUnknown*>> sinks;
  // Emptying the member first means a sink that calls back during Release finds no connections,
  // not a list being walked.
  sinks.swap(mSinks);
  for (auto& entry : sinks) entry.second->Release();
}

// ---- PropertyBag ------------------------------------------------------------

PropertyBag::~PropertyBag() {
  // VARIANT has no destructor of its own that frees its content, so the bag must clear each value.
  for (auto& entry : mValues) VariantClear(&entry.second);
}

HRESULT PropertyBag::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPropertyBag) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IPropertyBag*>(this);
  return S_OK;
}

HRESULT PropertyBag::Read(const OLECHAR* name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  const VARIANT* stored = Find(OleToUtf8(name));
  if (!stored) return E_INVALIDARG;
  const VARTYPE wanted = value->vt;
  // The incoming vt is only a request, so nothing is freed here; the caller must release anything
  // value owns beforehand. After a failed conversion it stays VT_EMPTY.
  VariantInit(value);
  if (wanted == VT_EMPTY) return VariantCopy(value, stored);
  return VariantChangeType(value, stored, 0, wanted);
}

HRESULT PropertyBag::Write(const OLECHAR* name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  const std::string key = OleToUtf8(name);
  for (auto& entry : mValues)
    if (EqualsNoCase(entry.first, key)) return VariantCopy(&entry.second, value);
  mValues.emplace_back(key, VARIANT());
  const HRESULT hr = VariantCopy(&mValues.back().second, value);
  // Otherwise a failed copy would leave the name listed with an empty value.
  if (FAILED(hr)) mValues.pop_back();
  return hr;
}

void PropertyBag::SetText(const std::string& name, const std::string& text) {
  ScopedVariant value;
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocStringUtf8(text.c_str());
  const std::u16string wide = Utf8ToUtf16(name.data(), name.size());
  // Write stores its own copy, so value still frees its BSTR on return.
  Write(wide.c_str(), &value);
}

std::vector<std::string> PropertyBag::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : mValues) names.push_back(entry.first);
  return names;
}

const VARIANT* PropertyBag::Find(const std::string& name) const {
  for (const auto& entry : mValues)
    if (EqualsNoCase(entry.first, name)) return &entry.second;
  return nullptr;
}

// ---- MemoryStream -------------------------------------------------------------

HRESULT MemoryStream::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IStream) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IStream*>(this);
  return S_OK;
}

HRESULT MemoryStream::Read(void* data, uint32_t size, uint32_t* done) {
  if (!data && size) return E_POINTER;
  const size_t left = mBytes.size() - std::min(mPosition, mBytes.size());
  const size_t count = std::min<size_t>(left, size);
  if (count) std::memcpy(data, mBytes.data() + mPosition, count);
  mPosition += count;
  if (done) *done = static_cast<uint32_t>(count);
  // With 10 bytes, position 8 and size 4, two bytes are copied and S_FALSE returned. A size of 0
  // gives S_OK even at the end.
  return count == size ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* data, uint32_t size, uint32_t* done) {
  if (!data && size) return E_POINTER;
  if (mPosition > mBytes.size()) mPosition = mBytes.size();
  // Bytes under the position are overwritten and the rest appended: writing 4 at position 8 of 10
  // replaces 2 and grows the buffer to 12.
  const size_t overlap = std::min<size_t>(mBytes.size() - mPosition, size);
  mBytes.replace(mPosition, overlap, static_cast<const char*>(data), size);
  mPosition += size;
  if (done) *done = size;
  return S_OK;
}

}  // namespace Platform
