#pragma once

#include "script/ScriptEngine.h"
#include "script/VariantImp.h"

namespace MRV2 {

class ScriptEngineImp;
class ScriptNode;

/// A compiled statement: its tree, its result value and a reference to the
/// engine whose tables it was bound against.
class ScriptImp final : public Script {
public:
  /// Takes a reference to engine and over root.
  ScriptImp(ScriptEngineImp* engine, ScriptNode* root);
  ScriptImp(const ScriptImp&) = delete;
  ScriptImp& operator=(const ScriptImp&) = delete;

  int Run(Variant** out, ScriptError* sink) override;
  void Release() override;

private:
  ~ScriptImp();

  ScriptEngineImp* mEngine;
  ScriptNode* mRoot;
  VariantImp mResult;
};

}  // namespace MRV2
