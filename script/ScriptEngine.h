// The script engine: the per-Core singleton (kind 129) that holds every
// function scripts can call and turns script texts into runnable Scripts.
//
// Threads: registration happens on the engine thread while the modules
// start, before any other thread compiles. Compile may then run on any
// thread (the page thread for page commands, the multi-user client's thread
// for its texts) at the same time as runs on the engine thread; a Script is
// run on the engine thread. The engine's reference count is atomic, since
// every Script holds a reference from the thread that compiled it.
#pragma once

#include <cstddef>

#include "core/Element.h"
#include "script/ScriptCallbacks.h"

namespace MRV2 {

class ElementContainer;
class ScriptError;
class Variant;

/// A compiled statement. Compile, run and release of one Script never
/// overlap.
class Script {
public:
  /// Runs the statement on a fresh selection: 0 with *out set to the
  /// Script's result value (cleared at the start of every run, owned by the
  /// Script, valid until the next Run or Release), or 1 with *out null after
  /// an error went to sink (may be null). out may be null. Engine thread.
  virtual int Run(Variant** out, ScriptError* sink) = 0;
  /// Frees the Script and gives back its engine reference. Any thread.
  virtual void Release() = 0;

protected:
  ~Script() = default;
};

/// Named selections kept across scripts (interface 35 of the engine), behind
/// the script functions that store and load them. Names are case-sensitive.
/// Engine thread only.
class Variables {
public:
  static constexpr int kInterfaceId = InterfaceId::Variables;

  /// A new container (one reference for the caller) holding a copy of the
  /// selection stored under name; null when name was never stored (or only
  /// a null selection was).
  virtual ElementContainer* Load(const char* name) = 0;
  /// Stores a copy of selection under name, releasing what was stored there
  /// before; a null selection leaves a null entry. 0, or 1 with nothing
  /// changed when the store would pass its caps: a name longer than
  /// kMaxStoredNameLength bytes, a new name beyond kMaxStoredSelections, or
  /// more than kMaxStoredElements elements held by all stored selections
  /// together. A null name stores nothing (0).
  virtual int Store(const char* name, ElementContainer* selection) = 0;

  /// The caps of the stored selections: each page command can store more,
  /// and what is stored lives as long as the engine, so the caps bound the
  /// memory commands can keep this way (some 100 MiB at most).
  static constexpr size_t kMaxStoredNameLength = 256;
  static constexpr size_t kMaxStoredSelections = 65536;
  static constexpr long long kMaxStoredElements = 1 << 20;

protected:
  virtual ~Variables() = default;
};

class ScriptEngine : public Element {
public:
  static constexpr int kKind = Kind::ScriptEngine;

  /// Compiles the first statement of text (parse, then bind every call):
  /// 0 and a new Script in *out, or 1 and *out null after the error went to
  /// sink (may be null). Nothing of a failed compile survives. Any thread.
  virtual int Compile(Script** out, const char* text, ScriptError* sink) = 0;
  /// Registers the cast from fromKind to toKind, replacing an earlier one for
  /// the same pair. 0.
  virtual int RegisterCast(ScriptCast callback, int fromKind, int toKind) = 0;
  /// Makes parentKind the one parent of childKind in the kind tree, reached
  /// with callback; registering childKind again replaces both. 0.
  virtual int RegisterChildEnumerator(ScriptChildEnumerator callback, int parentKind, int childKind) = 0;
  /// Registers a function under name (matched without regard to ASCII
  /// case), replacing any record of that name. signature must outlive the
  /// engine. 0.
  virtual int RegisterFunction(ScriptFunction callback, const char* name, const char* signature) = 0;
  /// Registers a method on elements of receiverKind (0: any element). 0.
  virtual int RegisterMethod(ScriptMethod callback, const char* name, const char* signature, int receiverKind) = 0;
  /// Registers a method with result on elements of receiverKind. 0.
  virtual int RegisterMethodWithResult(ScriptResultMethod callback, const char* name, const char* signature,
                                       int receiverKind) = 0;
};

}  // namespace MRV2
