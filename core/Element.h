// The element contract every engine object follows: a hand-managed reference
// count that starts at a sentinel, a kind number, one integer argument and
// further interfaces reached by id.
//
// Ownership: Core::Create returns an element nobody references yet (count at
// the sentinel). Whoever stores it calls AddRef and later Release; a single
// Release of a never-referenced element destroys it. Reference counts are
// plain integers: an element is used by one thread at a time.
#pragma once

#include <cstdint>
#include <utility>

#include "core/Kinds.h"

namespace MRV2 {

class Core;

/// The count an element holds before its first AddRef.
inline constexpr int kRefSentinel = static_cast<int>(0x80001234u);

class Element {
public:
  /// Acquires what the object needs. 0 = success; any other value makes
  /// Core::Create destroy the object and return null.
  virtual int Init() { return 0; }
  /// Releases the members the object holds, then deletes it. Returns 0.
  virtual int Destroy() {
    delete this;
    return 0;
  }
  /// The current count; 0 while it still holds the sentinel.
  virtual int GetRefCount() = 0;
  /// Adds a reference: the sentinel becomes 1 (and the sentinel is returned),
  /// otherwise the new count is returned.
  virtual int AddRef() = 0;
  /// Drops a reference: at 1 or at the sentinel the element is destroyed and
  /// the result of Destroy returned; otherwise the new count.
  virtual int Release() = 0;
  /// The kind number of the class.
  virtual int GetKind() = 0;
  /// The class's integer parameter (0 when the class keeps none).
  virtual int GetArgument() { return 0; }
  /// Sets the parameter; 0 = accepted, 1 = the class takes none.
  virtual int SetArgument(int) { return 1; }
  /// The further interface with that id, or null. Adds no reference.
  virtual void* GetInterface(int) { return nullptr; }

protected:
  Element() = default;
  virtual ~Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
};

/// Process-wide count of live element objects (made and not yet deleted).
/// Tests compare it before and after a piece of work to find leaks.
long LiveElementCount();

namespace detail {
void NoteElementBorn();
void NoteElementDied();
}  // namespace detail

/// Implements the reference count of the element contract for an interface
/// class I. Implementation classes derive from ElementBase<Interface> and add
/// their own fields; the count is not thread-safe, by contract.
template <class I>
class ElementBase : public I {
public:
  int GetRefCount() override { return mRefCount == kRefSentinel ? 0 : mRefCount; }
  int AddRef() override {
    if (mRefCount == kRefSentinel) {
      mRefCount = 1;
      return kRefSentinel;
    }
    return ++mRefCount;
  }
  int Release() override {
    if (mRefCount == kRefSentinel || mRefCount == 1) {
      mRefCount = 0;
      return this->Destroy();
    }
    return --mRefCount;
  }
  /// The Core that made this element.
  Core* OwnerCore() const { return mCore; }

protected:
  explicit ElementBase(Core* core) : mCore(core) { detail::NoteElementBorn(); }
  ~ElementBase() override { detail::NoteElementDied(); }

  Core* mCore;
  int mRefCount = kRefSentinel;
};

/// The element's interface id, or null for a null element.
void* GetInterfaceOf(Element* element, int id);

/// Typed form of GetInterfaceOf for an interface class that names its id.
template <class I>
I* InterfaceOf(Element* element) {
  return element ? static_cast<I*>(element->GetInterface(I::kInterfaceId)) : nullptr;
}

/// element when it is not null and reports that kind; otherwise null.
Element* KindCast(Element* element, int kind);

/// Typed KindCast for an interface class that names its kind.
template <class T>
T* KindCastAs(Element* element) {
  return static_cast<T*>(KindCast(element, T::kKind));
}

/// Releases *slot when it is set and empties it.
template <class T>
void ReleaseAndClear(T*& slot) {
  if (T* element = slot) {
    slot = nullptr;
    element->Release();
  }
}

/// Replaces a counted reference: takes the new one before dropping the old,
/// so assigning the same element again is safe.
template <class T, class U>
void AssignCounted(T*& slot, U* element) {
  if (element) element->AddRef();
  T* old = slot;
  slot = element;
  if (old) old->Release();
}

/// A counted reference held by our own code: AddRef when it takes an
/// element, Release when it lets go.
template <class T>
class Ref {
public:
  Ref() = default;
  /// Takes a new reference to element (which may be unreferenced so far).
  explicit Ref(T* element) : mPtr(element) {
    if (mPtr) mPtr->AddRef();
  }
  Ref(const Ref& other) : Ref(other.mPtr) {}
  Ref(Ref&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(mPtr, other.mPtr);
    return *this;
  }
  ~Ref() { Reset(); }

  /// Wraps an element whose reference the caller already holds.
  static Ref Adopt(T* element) {
    Ref r;
    r.mPtr = element;
    return r;
  }
  void Reset() { ReleaseAndClear(mPtr); }
  /// Gives up the reference without releasing it.
  T* Detach() { return std::exchange(mPtr, nullptr); }

  T* get() const { return mPtr; }
  T* operator->() const { return mPtr; }
  T& operator*() const { return *mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }

private:
  T* mPtr = nullptr;
};

}  // namespace MRV2
