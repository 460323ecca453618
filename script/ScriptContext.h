#pragma once

#include "script/ScriptSelectionImp.h"

namespace MRV2 {

class Lookup;
class ScriptError;
class Variant;

/// What one chain works on while it is bound or run: its selection (empty
/// at the start), the value its methods with result write (none while
/// binding), the engine's tables and the error sink (may be null). Script
/// callbacks see it only as its ScriptSelection.
class ScriptContext final : public ScriptSelectionImp {
public:
  ScriptContext(Core* core, Variant* result, Lookup* lookup, ScriptError* sink)
      : ScriptSelectionImp(core), mResult(result), mLookup(lookup), mSink(sink) {}

  Core* GetCore() const { return mCore; }
  Variant* Result() const { return mResult; }
  Lookup* GetLookup() const { return mLookup; }
  ScriptError* Sink() const { return mSink; }

private:
  Variant* mResult;
  Lookup* mLookup;
  ScriptError* mSink;
};

}  // namespace MRV2
