#include "script/CallLookupScope.h"

#include "script/SceneScriptOps.h"

namespace MRV2 {

namespace {

thread_local CallLookupScope* gScope = nullptr;

}  // namespace

CallLookupScope::CallLookupScope() : mOuter(gScope) { gScope = this; }

CallLookupScope::~CallLookupScope() { gScope = mOuter; }

Element* FindByTextInCall(SceneGraph* scene, int kind, const char* pattern) {
  CallLookupScope* scope = gScope;
  if (!scope || !scene || !pattern) return FindByText(scene, kind, pattern);
  if (scope->mPattern != pattern || scope->mScene != scene || scope->mKind != kind) {
    // The found element is held, so an answer given again is never freed
    // memory.
    scope->mFound = Ref<Element>(FindByText(scene, kind, pattern));
    scope->mScene = scene;
    scope->mKind = kind;
    scope->mPattern = pattern;
  }
  return scope->mFound.get();
}

}  // namespace MRV2
