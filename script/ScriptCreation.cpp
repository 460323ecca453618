#include "script/ScriptCreation.h"

#include <algorithm>

#include "core/Core.h"
#include "core/Element.h"
#include "core/Iterator.h"

namespace MRV2 {

namespace {

/// The calling thread's budgets: runs open (nested ones count) and what the
/// outermost has left.
struct RunBudget {
  int depth = 0;
  int remaining = kScriptRunCreationBudget;
  long long steps = kScriptRunStepBudget;
};

thread_local RunBudget gBudget;

}  // namespace

ScriptRunBudget::ScriptRunBudget() {
  if (gBudget.depth++ == 0) {
    gBudget.remaining = kScriptRunCreationBudget;
    gBudget.steps = kScriptRunStepBudget;
  }
}

ScriptRunBudget::~ScriptRunBudget() { --gBudget.depth; }

int AllowedCreations(int count) {
  if (count < 1) return 0;
  return gBudget.depth > 0 ? std::min(count, gBudget.remaining) : count;
}

void ChargeCreations(int made) {
  if (gBudget.depth > 0 && made > 0) gBudget.remaining = std::max(0, gBudget.remaining - made);
}

int RemainingCreations() { return gBudget.depth > 0 ? gBudget.remaining : kScriptRunCreationBudget; }

void ChargeRunSteps(long long steps) {
  if (gBudget.depth > 0 && steps > 0) gBudget.steps = std::max(0LL, gBudget.steps - steps);
}

bool RunStepsSpent() { return gBudget.depth > 0 && gBudget.steps <= 0; }

int AppendCreated(Iterator* list, int kind, int argument, int count, const std::function<void(Element*)>& prepare) {
  Core* core = CurrentCore();
  if (!list || !core || count < 1) return 0;
  const int allowed = AllowedCreations(std::min(count, kMaxScriptCreatedElements - list->GetCount()));
  int made = 0;
  while (made < allowed) {
    // The first element that cannot be made or kept ends the work, so a
    // huge count cannot hold the engine thread once memory runs out.
    Ref<Element> element(core->Create(kind, argument));
    if (!element) break;
    if (prepare) prepare(element.get());
    if (list->Append(element.get()) != 0) break;
    ++made;
  }
  ChargeCreations(made);
  return made;
}

}  // namespace MRV2
