// The tree one statement compiles to: a chain of calls whose arguments are
// literals or nested chains. Binding (at compile time) looks every call up
// and checks its arguments; evaluation (on the engine thread) computes the
// arguments and dispatches each call.
#pragma once

#include "script/ScriptCallbacks.h"
#include "script/VariantImp.h"

namespace MRV2 {

class Core;
class String;
class ScriptContext;
class CallNode;

/// A node of the tree. Deleting a node deletes the nodes that follow it
/// through next, so a chain or an argument list goes as a whole.
class NodeBase {
public:
  NodeBase() = default;
  virtual ~NodeBase();
  NodeBase(const NodeBase&) = delete;
  NodeBase& operator=(const NodeBase&) = delete;

  /// Checks the node against the engine's tables; 0 or -1 after an error
  /// was reported to the context's sink.
  virtual int Bind(ScriptContext* context, NodeBase* previous) = 0;
  /// Runs the node; 0 or an error code.
  virtual int Evaluate(ScriptContext* context) = 0;

  /// The next call of a chain, or the next argument of a list.
  NodeBase* next = nullptr;
};

/// An argument: a literal, the empty argument, or (as CallParamNode) a
/// nested chain.
class ParamNode : public NodeBase {
public:
  /// The empty argument.
  explicit ParamNode(Core* core) : mValue(core) {}
  /// A literal as the scanner matched it.
  ParamNode(Core* core, const char* text, LiteralKind kind);

  int Bind(ScriptContext*, NodeBase*) override { return 0; }
  int Evaluate(ScriptContext*) override { return 0; }

  Variant* GetValue() { return &mValue; }
  /// Whether the argument fits a signature letter: '?' takes anything, 'f'
  /// also an integer, any other letter only a value of that type letter.
  virtual bool Accepts(int letter);

  ParamNode* NextParam() { return static_cast<ParamNode*>(next); }
  /// The nested chain of an argument that is one, else null.
  virtual CallNode* NestedChain() { return nullptr; }

protected:
  VariantImp mValue;
};

/// An argument that is a nested chain; its value is the chain's result.
class CallParamNode final : public ParamNode {
public:
  /// Takes over chain.
  CallParamNode(Core* core, CallNode* chain) : ParamNode(core), mChain(chain) {}
  ~CallParamNode() override;

  /// Binds the nested chain.
  int Bind(ScriptContext* context, NodeBase* previous) override;
  /// Runs the nested chain on a fresh selection, with this argument's value
  /// (cleared first) as the chain's result.
  int Evaluate(ScriptContext* context) override;
  /// A nested chain's result type is not known before it runs: every letter
  /// but '_' is accepted.
  bool Accepts(int letter) override { return letter != '_'; }
  CallNode* NestedChain() override { return mChain; }

private:
  CallNode* mChain;
};

/// One call of a chain: a name as written and its arguments.
class CallNode final : public NodeBase {
public:
  /// Takes over arguments (the first of the list, never null: every call
  /// has at least one argument). name may be null when no String could be
  /// made. written is the number of arguments the call was written with
  /// when the parser kept only the first of them (0: the list's length).
  CallNode(String* name, ParamNode* arguments, int written = 0)
      : mName(name), mArguments(arguments), mWritten(written) {}
  ~CallNode() override;

  /// Looks the call up and checks its arguments against the signature, then
  /// binds the arguments. A call written with more arguments than
  /// ArgumentsImp holds never binds. Does not bind the calls that follow (see
  /// BindChain).
  int Bind(ScriptContext* context, NodeBase* previous) override;
  /// Evaluates the arguments and dispatches the call. Does not run the calls
  /// that follow (see EvaluateChain).
  int Evaluate(ScriptContext* context) override;

  /// The name as written ("" when missing).
  const char* Name() const;
  /// The first argument.
  ParamNode* FirstArgument() { return mArguments; }
  /// The record binding found; null before binding.
  const FunctionRecord* Record() const { return mRecord; }
  CallNode* NextCall() { return static_cast<CallNode*>(next); }

private:
  String* mName;
  ParamNode* mArguments;
  int mWritten;
  const FunctionRecord* mRecord = nullptr;
};

/// Binds every call of a chain in order; the first failure ends it.
int BindChain(CallNode* first, ScriptContext* context);
/// Runs every call of a chain in order on the context's selection; the
/// first failure ends it.
int EvaluateChain(CallNode* first, ScriptContext* context);

/// The root of a statement: its chain, or none for the empty statement.
class ScriptNode final : public NodeBase {
public:
  /// Takes over chain (null for the empty statement).
  explicit ScriptNode(CallNode* chain) : mChain(chain) {}
  ~ScriptNode() override;

  int Bind(ScriptContext* context, NodeBase* previous) override;
  int Evaluate(ScriptContext* context) override;

  CallNode* Chain() { return mChain; }

private:
  CallNode* mChain;
};

}  // namespace MRV2
