// One lookup by name per call: a method run over a large selection that finds
// the same target by the same text for each element walks the scene's list
// once, not once per element.
#pragma once

#include "core/Element.h"

namespace MRV2 {

class Element;
class SceneGraph;

/// Opens, on the calling thread for its lifetime, the memory of one call's
/// last lookup by name (see FindByTextInCall); a scope inside another hides
/// the outer one's memory until it ends. Engine thread.
class CallLookupScope {
public:
  CallLookupScope() : mOuter(gInnermost) { gInnermost = this; }
  ~CallLookupScope() { gInnermost = mOuter; }
  CallLookupScope(const CallLookupScope&) = delete;
  CallLookupScope& operator=(const CallLookupScope&) = delete;

private:
  friend Element* FindByTextInCall(SceneGraph* scene, int kind, const char* pattern);

  // The calling thread's innermost scope. Opening and closing one is a few
  // instructions, as every method call does it.
  static constinit thread_local CallLookupScope* gInnermost;

  CallLookupScope* mOuter;
  SceneGraph* mScene = nullptr;
  int mKind = -1;
  const char* mPattern = nullptr;
  Ref<Element> mFound;
};

/// The first element of the scene's list of kind whose name matches pattern
/// (FindByText, charged to the run), or null. Inside a CallLookupScope, a
/// lookup with the same scene, kind and pattern text (the same argument
/// string of the call, compared by address) as the scope's last one returns
/// its answer again without walking the list. For methods whose work does
/// not add, remove or rename elements of kind. Engine thread.
Element* FindByTextInCall(SceneGraph* scene, int kind, const char* pattern);

}  // namespace MRV2
