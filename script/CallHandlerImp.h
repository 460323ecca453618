// Dispatch of a bound call: once for a function, per selected element for a
// method, for the first selected element for a method with result; elements
// of other kinds reach the method through the engine's casts and kind tree.
#pragma once

#include "script/ArgumentsImp.h"
#include "script/ScriptCallbacks.h"
#include "script/ScriptContext.h"
#include "script/ScriptCreation.h"

namespace MRV2 {

/// The visitor that carries one call down the kind tree: child enumerators
/// hand it each child, and it calls the method on the elements of the
/// receiver kind.
class CallHandlerImp final : public CallHandler {
public:
  CallHandlerImp(ScriptContext* context, const FunctionRecord* record, Arguments* arguments)
      : mContext(context), mRecord(record), mArguments(arguments) {}

  int Visit(Element* element) override;

  /// Calls the record's callback with element (null allowed), charging the
  /// run one step; calls nothing once the run has stopped (RunStopped). Made
  /// for every selected element, so it is inline.
  int Call(Element* element) {
    // A method over a large selection stops at the element that spent the
    // run's steps or creations, and its call then fails (CallNode::Evaluate).
    if (RunStopped()) return 0;
    ChargeRunSteps(1);
    ++mCalls;
    switch (mRecord->kind) {
      case FunctionRecord::kMethod:
        return mRecord->method ? mRecord->method(element, mArguments) : 0;
      case FunctionRecord::kMethodWithResult:
        return mRecord->resultMethod ? mRecord->resultMethod(element, mArguments, mContext->Result()) : 0;
      default:
        return 0;
    }
  }
  /// Brings element to the receiver kind (directly, by a cast, through the
  /// kind tree, or by the first cast from its kind and then the kind tree)
  /// and calls the method; elements that cannot be brought there are
  /// skipped with 0.
  int Apply(Element* element);
  /// How many callbacks this handler has invoked (each charged one run
  /// step).
  long long Calls() const { return mCalls; }

private:
  // Whether kind is an ancestor of the receiver kind in the kind tree.
  bool IsAncestorOfReceiver(int kind);

  ScriptContext* mContext;
  const FunctionRecord* mRecord;
  Arguments* mArguments;
  long long mCalls = 0;
};

/// Runs a bound record against the context's selection; the callback's
/// result, or 0 when nothing was called.
int Dispatch(ScriptContext* context, const FunctionRecord* record, Arguments* arguments);

}  // namespace MRV2
