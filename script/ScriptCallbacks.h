// The shapes of the callbacks scripts reach, and the records the engine
// keeps for them.
#pragma once

namespace MRV2 {

class Arguments;
class CallHandler;
class Element;
class ScriptSelection;
class Variant;

/// A function: starts a chain or changes the chain's selection. 0 = success;
/// any other value ends the statement with an error.
using ScriptFunction = int (*)(ScriptSelection* selection, Arguments* arguments);
/// A method: called once per selected element of its receiver kind.
using ScriptMethod = int (*)(Element* element, Arguments* arguments);
/// A method with result: called for the first selected element; writes the
/// chain's result value.
using ScriptResultMethod = int (*)(Element* element, Arguments* arguments, Variant* result);
/// Converts an element of one kind to a related element of another kind (a
/// camera to its node, say); null when there is none. Adds no reference.
using ScriptCast = Element* (*)(Element* element);
/// Calls visitor->Visit for each child of the child kind it was registered
/// for, stopping at the first nonzero result, which it returns.
using ScriptChildEnumerator = int (*)(Element* parent, CallHandler* visitor);

/// What a registered name stands for.
struct FunctionRecord {
  enum : int { kFunction = 0, kMethod = 1, kMethodWithResult = 2 };
  int kind = kFunction;
  ScriptFunction function = nullptr;
  ScriptMethod method = nullptr;
  ScriptResultMethod resultMethod = nullptr;
  /// The kind of element a method works on; 0 for functions and for
  /// methods that take any element.
  int receiverKind = 0;
  /// One letter per argument: '?' anything (also the empty argument), 'n'
  /// integer, 'f' float or integer, 's' string. The registrant's string,
  /// not copied.
  const char* signature = "";
};

/// One kind in the engine's kind tree: its parent and the enumerator that
/// leads from the parent kind to this kind.
struct KindEntry {
  KindEntry* parent = nullptr;
  ScriptChildEnumerator enumerator = nullptr;
  int kind = 0;
};

/// The visitor a child enumerator hands each child to.
class CallHandler {
public:
  /// Dispatches the call to element or, through the kind tree, to its
  /// descendants of the receiver kind. 0 for a null element, -1 when no
  /// enumerator leads from the element's kind to the receiver kind, else
  /// the callback's result.
  virtual int Visit(Element* element) = 0;

protected:
  ~CallHandler() = default;
};

/// The engine's registration tables as the binding and evaluation passes
/// read them. Read-only use; safe from any thread once registration ended.
class Lookup {
public:
  /// The record registered under name without regard to ASCII case, or null.
  virtual const FunctionRecord* FindFunction(const char* name) = 0;
  /// The kind's entry in the kind tree, or null.
  virtual const KindEntry* FindKind(int kind) = 0;
  /// The cast registered from fromKind to toKind, or null; a negative
  /// toKind gives the cast from fromKind with the smallest target kind.
  virtual ScriptCast FindCast(int fromKind, int toKind) = 0;

protected:
  ~Lookup() = default;
};

}  // namespace MRV2
