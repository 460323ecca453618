/*
 * Compiles script text on the shared engine and passes the Script to a replaceable runner, with
 * the service itself as error sink for both steps. Errors from either step therefore end up in
 * mLastError, which Execute clears before compiling. Init must have obtained the engine before
 * Execute can succeed.
 */
#include "script/SceneGraphScriptImp.h"

#include "core/Core.h"
#include "core/String.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "script/SceneBindings.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

constexpr int kPreparedOption = 3;

}  // namespace

int RunScriptToString(Script* script, ScriptError* sink, String* result, int) {
  if (!script) return 1;
  Variant* value = nullptr;
  if (script->Run(&value, sink) != 0) return 1;
  if (result) {
    // A missing value or null text becomes an empty string; after a failed run, result is left
    // untouched.
    const char* text = value ? value->GetString(nullptr) : nullptr;
    result->Set(text ? text : "");
  }
  return 0;
}

int SceneGraphScriptImp::Init() {
  mEngine = AcquireInstanceAs<ScriptEngine>(mCore);
  return mEngine ? 0 : 1;
}

int SceneGraphScriptImp::Destroy() {
  ReleaseAndClear(mLastError);
  ReleaseAndClear(mEngine);
  delete this;
  return 0;
}

int SceneGraphScriptImp::PrepareScene() {
  if (!mBindingsRegistered) {
    RegisterSceneBindings(mEngine);
    mBindingsRegistered = true;
  }
  auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph));
  // Having no scene still counts as success, as the bindings are already registered by then.
  if (!scene) return 0;
  if (!scene->GetSceneRoot()) {
    if (auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "SceneRoot"))) scene->SetSceneRoot(root);
  }
  scene->SetIntegerOption(kPreparedOption, 0);
  return 0;
}

int SceneGraphScriptImp::Execute(const char* text, String* result, int user) {
  if (!mEngine) return 1;
  ReleaseAndClear(mLastError);
  Script* script = nullptr;
  if (mEngine->Compile(&script, text, this) != 0 || !script) return 1;
  // The runner only borrows the Script, which is released below whatever the outcome; a runner
  // result of 5, say, is returned as 1.
  int outcome = mRunner(script, this, result, user);
  script->Release();
  return outcome != 0 ? 1 : 0;
}

// Keeps mRunner non-null, so Execute can call it unchecked.
void SceneGraphScriptImp::SetRunner(ScriptRunner runner) { mRunner = runner ? runner : &RunScriptToString; }

const char* SceneGraphScriptImp::GetLastError() { return mLastError ? mLastError->GetText() : nullptr; }

void SceneGraphScriptImp::ReportError(const char* text) { AssignString(mCore, &mLastError, text ? text : ""); }

}  // namespace MRV2
