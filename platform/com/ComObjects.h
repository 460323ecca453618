// Platform layer: ready-made COM-like objects and helpers the control and
// its container share: an owning interface pointer, a connection point, a
// property bag of named variants and a memory stream.
// Dependencies: Com.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Com.h"

namespace Platform {

/// Holds one reference to an interface.
template <class T>
class ComPtr {
public:
  ComPtr() = default;
  /// Takes over a reference the caller owns.
  explicit ComPtr(T* owned) : mPointer(owned) {}
  ComPtr(const ComPtr& other) : mPointer(other.mPointer) {
    if (mPointer) mPointer->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : mPointer(std::exchange(other.mPointer, nullptr)) {}
  ComPtr& operator=(ComPtr other) {
    std::swap(mPointer, other.mPointer);
    return *this;
  }
  ~ComPtr() { Reset(); }
  void Reset() {
    if (T* old = std::exchange(mPointer, nullptr)) old->Release();
  }
  /// Gives up what is held and returns the address to receive a new one.
  T** Receive() {
    Reset();
    return &mPointer;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  T* Get() const { return mPointer; }
  T* operator->() const { return mPointer; }
  explicit operator bool() const { return mPointer != nullptr; }
  /// Hands the reference to the caller.
  T* Detach() { return std::exchange(mPointer, nullptr); }

private:
  T* mPointer = nullptr;
};

/// A VARIANT that clears itself.
struct ScopedVariant : VARIANT {
  ScopedVariant() = default;
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { VariantClear(this); }
};

/// A BSTR that frees itself.
class ScopedBstr {
public:
  ScopedBstr() = default;
  explicit ScopedBstr(const char* utf8) : mText(SysAllocStringUtf8(utf8)) {}
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ~ScopedBstr() { SysFreeString(mText); }
  BSTR Get() const { return mText; }
  BSTR* Receive() {
    SysFreeString(mText);
    mText = nullptr;
    return &mText;
  }
  std::string Utf8() const { return BstrToUtf8(mText); }

private:
  BSTR mText = nullptr;
};

/// Atomic reference counting for objects made with new.
template <class Interface>
class RefCounted : public Interface {
public:
  uint32_t AddRef() override { return ++mRefCount; }
  uint32_t Release() override {
    const uint32_t left = --mRefCount;
    if (left == 0) delete this;
    return left;
  }

protected:
  virtual ~RefCounted() = default;
  std::atomic<uint32_t> mRefCount{1};
};

/// The connections of one outgoing interface of an owner object. The
/// owner answers for GetConnectionPointContainer and keeps this point
/// alive as long as it lives (AddRef and Release go to the owner).
class ConnectionPoint final : public IConnectionPoint {
public:
  ConnectionPoint(IConnectionPointContainer* owner, const IID& iid) : mOwner(owner), mIid(iid) {}
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return mOwner->AddRef(); }
  uint32_t Release() override { return mOwner->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;

  /// The outgoing interface's IID.
  const IID& Iid() const { return mIid; }
  /// The connected sinks (each a reference of the asked interface), in
  /// connection order. Owner's thread.
  std::vector<IUnknown*> Sinks() const;
  /// Drops every connection.
  void UnadviseAll();

private:
  IConnectionPointContainer* mOwner;
  IID mIid;
  std::vector<std::pair<uint32_t, IUnknown*>> mSinks;
  uint32_t mNextCookie = 1;
};

/// A property bag of named variants (names compare without regard to
/// ASCII case), filled by its maker, read and written by an object.
class PropertyBag final : public RefCounted<IPropertyBag> {
public:
  HRESULT QueryInterface(const IID& iid, void** out) override;
  /// With value->vt VT_EMPTY the stored variant is copied; else it is
  /// converted to that type (its failure code then).
  HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) override;
  HRESULT Write(const OLECHAR* name, VARIANT* value) override;

  /// Stores a text value under name (UTF-8).
  void SetText(const std::string& name, const std::string& text);
  /// The names in order of first write.
  std::vector<std::string> Names() const;
  /// The stored value of name, or null.
  const VARIANT* Find(const std::string& name) const;

private:
  ~PropertyBag() override;
  std::vector<std::pair<std::string, VARIANT>> mValues;
};

/// A stream over a growing byte buffer, read from the start.
class MemoryStream final : public RefCounted<IStream> {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : mBytes(std::move(bytes)) {}
  HRESULT QueryInterface(const IID& iid, void** out) override;
  HRESULT Read(void* data, uint32_t size, uint32_t* done) override;
  HRESULT Write(const void* data, uint32_t size, uint32_t* done) override;

  const std::string& Bytes() const { return mBytes; }
  /// Moves the read/write position back to the start.
  void Rewind() { mPosition = 0; }

private:
  std::string mBytes;
  size_t mPosition = 0;
};

/// The UTF-8 of a terminated UTF-16 text ("" for null).
std::string OleToUtf8(const OLECHAR* text);

}  // namespace Platform
