#include "script/ParseTree.h"

#include <cstring>

#include "core/ElementContainer.h"
#include "core/String.h"
#include "scene/ElementHelpers.h"
#include "script/ArgumentsImp.h"
#include "script/CallHandlerImp.h"
#include "script/ScriptContext.h"
#include "script/ScriptCreation.h"
#include "script/ScriptMessage.h"

namespace MRV2 {

namespace {

/// The number of elements the context's selection holds.
long long SelectedCount(ScriptContext* context) { return EntryCount(context->PeekContainer()); }

}  // namespace

NodeBase::~NodeBase() {
  // Unlink the followers one by one, so that a long chain or argument list
  // does not nest one destructor call per node.
  NodeBase* follower = next;
  next = nullptr;
  while (follower) {
    NodeBase* after = follower->next;
    follower->next = nullptr;
    delete follower;
    follower = after;
  }
}

ParamNode::ParamNode(Core* core, const char* text, LiteralKind kind) : mValue(core) { mValue.SetLiteral(text, kind); }

bool ParamNode::Accepts(int letter) {
  if (letter == '?') return true;
  int type = mValue.GetType();
  if (letter == 'f' && type == 'n') return true;
  return letter == type;
}

CallParamNode::~CallParamNode() { delete mChain; }

int CallParamNode::Bind(ScriptContext* context, NodeBase*) { return BindChain(mChain, context); }

int CallParamNode::Evaluate(ScriptContext* context) {
  // A fresh value for every run, so a chain that writes no result this time
  // does not pass on what an earlier run wrote.
  mValue.Clear();
  ScriptContext nested(context->GetCore(), &mValue, context->GetLookup(), context->Sink());
  return EvaluateChain(mChain, &nested);
}

CallNode::~CallNode() {
  delete mArguments;
  ReleaseAndClear(mName);
}

const char* CallNode::Name() const {
  const char* text = mName ? mName->GetText() : nullptr;
  return text ? text : "";
}

int CallNode::Bind(ScriptContext* context, NodeBase*) {
  const char* name = Name();
  mRecord = context->GetLookup() ? context->GetLookup()->FindFunction(name) : nullptr;
  if (!mRecord) {
    ReportScriptError(context->Sink(), "Function not found \"%s\"", name);
    return -1;
  }
  int count = mWritten;
  if (count == 0)
    for (ParamNode* p = mArguments; p; p = p->NextParam()) ++count;
  const char* signature = mRecord->signature ? mRecord->signature : "";
  int length = static_cast<int>(std::strlen(signature));
  // An empty signature means empty brackets: the single argument must be
  // the empty one. No call passes more arguments than a list holds.
  bool countFits = count <= ArgumentsImp::kMaxArguments &&
                   (length > 0 || count != 1 ? count == length : mArguments->Accepts('_'));
  if (!countFits) {
    ReportScriptError(context->Sink(), "Function \"%s\" does not take %d arguments: ", name, count);
    mRecord = nullptr;
    return -1;
  }
  int index = 0;
  for (ParamNode* p = mArguments; index < length; p = p->NextParam(), ++index) {
    if (!p->Accepts(static_cast<unsigned char>(signature[index]))) {
      ReportScriptError(context->Sink(), "Argument %d is wrong type \"%s\"", index, name);
      mRecord = nullptr;
      return -1;
    }
  }
  for (ParamNode* p = mArguments; p; p = p->NextParam()) {
    int result = p->Bind(context, nullptr);
    if (result != 0) return result;
  }
  return 0;
}

int CallNode::Evaluate(ScriptContext* context) {
  if (!mRecord) return -1;
  ArgumentsImp arguments;
  for (ParamNode* p = mArguments; p; p = p->NextParam()) {
    // An error inside a nested chain went to the sink already; the call
    // goes on with whatever the argument holds.
    p->Evaluate(context);
    arguments.Add(p->GetValue());
  }
  // A reason left by an argument's chain is not this call's.
  TakeCallFailureReason();
  int result = Dispatch(context, mRecord, &arguments);
  // Taken whatever the result, so that no later failure reads it as its own.
  const char* reason = TakeCallFailureReason();
  if (result != 0) {
    if (reason)
      ReportScriptError(context->Sink(), "Function returned an error %d \"%s\": %s", result, Name(), reason);
    else
      ReportScriptError(context->Sink(), "Function returned an error %d \"%s\"", result, Name());
    return -1;
  }
  // The call is charged to the run's steps, and so is the selection a
  // function leaves (a method's elements were charged one by one as it ran
  // over them, see Dispatch), so a long chain over a large selection ends
  // once the run has spent them.
  const bool function = mRecord->kind == FunctionRecord::kFunction;
  ChargeRunSteps(1 + (function ? SelectedCount(context) : 0));
  if (!RunStopped()) return 0;
  if (RunStepsSpent())
    ReportScriptError(context->Sink(), "Run step budget spent at \"%s\"", Name());
  else
    ReportScriptError(context->Sink(), "Run creation budget spent at \"%s\"", Name());
  return -1;
}

int BindChain(CallNode* first, ScriptContext* context) {
  NodeBase* previous = nullptr;
  for (CallNode* call = first; call; call = call->NextCall()) {
    int result = call->Bind(context, previous);
    if (result != 0) return result;
    previous = call;
  }
  return 0;
}

int EvaluateChain(CallNode* first, ScriptContext* context) {
  for (CallNode* call = first; call; call = call->NextCall()) {
    int result = call->Evaluate(context);
    if (result != 0) return result;
  }
  return 0;
}

ScriptNode::~ScriptNode() { delete mChain; }

int ScriptNode::Bind(ScriptContext* context, NodeBase*) { return BindChain(mChain, context); }

int ScriptNode::Evaluate(ScriptContext* context) { return EvaluateChain(mChain, context); }

}  // namespace MRV2
