/*
 * Runs a bound tree against its engine's tables. Each run clears the result, opens the budgets and
 * evaluates the tree on a new context; allocation failure counts as a failed run.
 */
#include "script/ScriptImp.h"

#include <new>

#include "script/ParseTree.h"
#include "script/ScriptContext.h"
#include "script/ScriptCreation.h"
#include "script/ScriptEngineImp.h"

namespace MRV2 {

ScriptImp::ScriptImp(ScriptEngineImp* engine, ScriptNode* root)
    : mEngine(engine), mRoot(root), mResult(engine->OwnerCore()) {
  mEngine->AddRef();
}

ScriptImp::~ScriptImp() {
  delete mRoot;
  mResult.Clear();
  // Comes last, since this may be the reference that keeps the engine alive.
  mEngine->Release();
}

int ScriptImp::Run(Variant** out, ScriptError* sink) {
  if (out) *out = nullptr;
  mResult.Clear();
  int result;
  try {
    ScriptRunBudget budget;
    ScriptContext context(mEngine->OwnerCore(), &mResult, mEngine, sink);
    result = mRoot ? mRoot->Evaluate(&context) : 0;
  } catch (const std::bad_alloc&) {
    result = -1;
  }
  if (result != 0) return 1;
  if (out) *out = &mResult;
  return 0;
}

void ScriptImp::Release() { delete this; }

}  // namespace MRV2
