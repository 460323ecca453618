// The Core: element factory and registry of one viewer instance, reached by
// every thread that works for the instance through a thread-local slot.
#pragma once

#include <new>

#include "core/Element.h"
#include "core/LoadBudget.h"

namespace MRV2 {

class String;

/// A handle naming the module (library or program) the engine runs in: any
/// address inside it, or null for the main program.
using ModuleHandle = const void*;

class Core : public Element {
public:
  static constexpr int kKind = Kind::Core;

  /// A new element of that kind with SetArgument and Init done, its count
  /// still at the sentinel; null for a kind out of range or without a class,
  /// on allocation failure, and when Init fails (the object is destroyed).
  virtual Element* Create(int kind, int argument) = 0;
  /// Releases *slot when it is set and empties it.
  virtual void ReleaseElement(Element** slot) = 0;
  /// The element registered for that kind (0-181), or null. No reference.
  /// Any thread may call it; the element itself keeps its own thread rules.
  virtual Element* GetInstance(int kind) = 0;
  /// Registers element for that kind (0-181), replacing any earlier one.
  /// Neither adds nor releases a reference. Other kinds are ignored. Any
  /// thread may call it; a reader on another thread sees the element whole.
  virtual void SetInstance(int kind, Element* element) = 0;
  /// Replaces the stored module path by a copy of path. Returns the copy, or
  /// null when it cannot be allocated (the stored path is then null).
  virtual char* SetModulePath(const char* path) = 0;
  /// The stored module path, null when none was set.
  virtual const char* GetModulePath() = 0;
  /// The kind's name, or null for numbers without one.
  virtual const char* GetKindName(int kind) = 0;
  /// True for the kinds used as per-Core singletons.
  virtual bool IsSingletonKind(int kind) = 0;
};

/// Makes one element of a kind for a Core; null on allocation failure.
using ElementCreator = Element* (*)(Core* core);

/// The classes a Core can build, by kind. Each deliverable fills its own
/// table (the installer builds only a few kinds).
struct CreatorTable {
  ElementCreator entries[Kind::kLastCreatable + 1] = {};
  void Set(int kind, ElementCreator creator) {
    if (kind >= 0 && kind <= Kind::kLastCreatable) entries[kind] = creator;
  }
};

/// Helper for creator tables: allocates T(core) without throwing. A failure
/// fails the load the calling thread runs, if any (LoadBudget).
template <class T>
Element* MakeElement(Core* core) {
  Element* element = new (std::nothrow) T(core);
  if (!element) LoadBudget::NoteOutOfMemory();
  return element;
}

/// The process-wide table new Cores copy at start. It starts with the kinds
/// of the base library; each deliverable adds its subsystems' kinds once,
/// before its first StartCore.
CreatorTable& DefaultCreators();

/// Adds the base library's kinds to a table.
void RegisterCoreKinds(CreatorTable& table);

/// The Core bound to the calling thread, or null.
Core* CurrentCore();

/// Makes a Core with its system service and binds it to the calling thread.
/// The Core holds one reference for the caller. Null on failure, with
/// nothing left bound. Any thread may call.
Core* StartCore(ModuleHandle module, const char* commandLine, int showFlag, const char* fileName);

/// Binds core (or null) to the calling thread.
void BindCore(Core* core);

/// The core's instance of kind, made and registered when missing; adds one
/// reference for the caller. Null when it cannot be made.
Element* AcquireInstance(Core* core, int kind, int argument);

/// Typed AcquireInstance for interface classes that name their kind.
template <class T>
T* AcquireInstanceAs(Core* core, int argument = 0) {
  return static_cast<T*>(AcquireInstance(core, T::kKind, argument));
}

/// Keeps text in a String held in *slot: makes the String on first use,
/// releases it for a null text. 1 only when a needed String cannot be made.
int AssignString(Core* core, String** slot, const char* text);

/// The module path StartCore stores for fileName: the module's full file
/// name with everything after its last separator replaced by fileName; null
/// when the module name holds no separator.
bool ComposeModulePath(const char* moduleFileName, const char* fileName, char* out, int outSize);

}  // namespace MRV2
