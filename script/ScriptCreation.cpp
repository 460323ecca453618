/*
 * Gives each thread one set of run budgets and makes script-requested elements within it. A
 * ScriptRunBudget opens the set, AllowedCreations says how many elements still fit, and
 * ChargeCreations takes off what was really made; AppendCreated goes through that order for one
 * list.
 */
#include "script/ScriptCreation.h"

#include <algorithm>

#include "core/Core.h"
#include "core/Element.h"
#include "core/Iterator.h"

namespace MRV2 {

constinit thread_local detail::RunBudget detail::gRunBudget;

using detail::gRunBudget;

ScriptRunBudget::ScriptRunBudget() {
  // The old depth is tested, so a nested run leaves the outer run's remaining budgets and refusal
  // mark alone.
  if (gRunBudget.depth++ == 0) {
    gRunBudget.remaining = kScriptRunCreationBudget;
    gRunBudget.steps = kScriptRunStepBudget;
    gRunBudget.creationsRefused = false;
  }
}

ScriptRunBudget::~ScriptRunBudget() { --gRunBudget.depth; }

int AllowedCreations(int count) {
  if (count < 1) return 0;
  if (gRunBudget.depth == 0) return count;
  // With 10 left, a count of 25 sets the mark and returns 10.
  if (count > gRunBudget.remaining) gRunBudget.creationsRefused = true;
  return std::min(count, gRunBudget.remaining);
}

void ChargeCreations(int made) {
  if (gRunBudget.depth > 0 && made > 0) gRunBudget.remaining = std::max(0, gRunBudget.remaining - made);
}

int RemainingCreations() { return gRunBudget.depth > 0 ? gRunBudget.remaining : kScriptRunCreationBudget; }

int AppendCreated(Iterator* list, int kind, int argument, int count, const std::function<void(Element*)>& prepare) {
  Core* core = CurrentCore();
  if (!list || !core || count < 1) return 0;
  // The list's own cap cuts first and sets no refusal mark: a list of 65530 asked for 100 passes
  // on 6.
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
