#include "script/CallLookupScope.h"

#include "script/SceneScriptOps.h"

namespace MRV2 {

constinit thread_local CallLookupScope* CallLookupScope::gInnermost = nullptr;

Element* FindByTextInCall(SceneGraph* scene, int kind, const char* pattern) {
  CallLookupScope* scope = CallLookupScope::gInnermost;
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
