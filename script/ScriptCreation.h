// The bounds on what one run of a script command may do: a cap per owner and
// one creation budget per run, shared by every count-taking creator and every
// owner of the selection, so that no command can exhaust memory with huge
// counts or a large selection (allocations do not fail on Linux; the kernel
// ends the process instead); and one step budget per run, so that no command
// can hold the engine thread for long by repeating calls over a large scene
// or selection. Engine thread; the budgets are kept per thread.
#pragma once

#include <functional>

namespace MRV2 {

class Element;
class Iterator;

/// Most elements a script may give one owner through a count-taking
/// creator.
constexpr int kMaxScriptCreatedElements = 65536;
/// Most new elements the count-taking creators make in one run of a command,
/// over all owners and creators together. A run whose creators ask for more
/// fails after the call the budget cut (see RunCreationsSpent).
constexpr int kScriptRunCreationBudget = 65536;

/// Most steps one run of a command may take. A step is one call evaluated,
/// one element of a method's selection, one element a function leaves in
/// its chain's selection, or one element of a scene list (with every 32
/// bytes of its name that the match reads) that a lookup by name or
/// position walks. A run that
/// spends 2^22 steps on lookups by name over 10,000 nodes, short names or
/// long, ends in 0.2 to 0.35 s in a release build on a loaded machine
/// (BM_Script_SpendStepBudget), eight times as many steps would hold the
/// engine thread for seconds; commands that walk what they need stay far
/// below it on scenes of tens of thousands of nodes. A run that has spent
/// them stops after the call that spent the last one (see RunStepsSpent).
constexpr long long kScriptRunStepBudget = 1LL << 22;

namespace detail {

/// The calling thread's budgets: runs open (nested ones count), what the
/// outermost has left and whether a creator was refused part of its count.
/// Kept here so that the charges and checks made for every call and selected
/// element compile to a few instructions.
struct RunBudget {
  int depth = 0;
  int remaining = kScriptRunCreationBudget;
  long long steps = kScriptRunStepBudget;
  bool creationsRefused = false;
};

extern constinit thread_local RunBudget gRunBudget;

}  // namespace detail

/// Opens full creation and step budgets on the calling thread for its
/// lifetime; a run inside another shares the outer run's budgets.
class ScriptRunBudget {
public:
  ScriptRunBudget();
  ~ScriptRunBudget();
  ScriptRunBudget(const ScriptRunBudget&) = delete;
  ScriptRunBudget& operator=(const ScriptRunBudget&) = delete;
};

/// How many of count new elements may be made now: count clamped to 0 and,
/// inside a run, to what is left of its budget; a count the budget cuts
/// marks the run's creations spent (see RunCreationsSpent).
int AllowedCreations(int count);
/// Takes made elements from the budget of the current run (nothing outside a
/// run).
void ChargeCreations(int made);
/// What is left of the current run's budget; kScriptRunCreationBudget
/// outside a run.
int RemainingCreations();

/// Takes steps from the step budget of the current run (nothing outside a
/// run or for a count below 1).
inline void ChargeRunSteps(long long steps) {
  detail::RunBudget& budget = detail::gRunBudget;
  if (budget.depth > 0 && steps > 0) budget.steps = budget.steps > steps ? budget.steps - steps : 0;
}
/// True inside a run whose step budget is spent; false outside a run.
inline bool RunStepsSpent() { return detail::gRunBudget.depth > 0 && detail::gRunBudget.steps <= 0; }
/// True inside a run whose creation budget refused a creator part of its
/// count; false outside a run. Such a run stops after the call that was
/// refused, as a run whose steps are spent does; what was made stays.
inline bool RunCreationsSpent() { return detail::gRunBudget.depth > 0 && detail::gRunBudget.creationsRefused; }
/// True inside a run that has spent its steps or was refused creations: it
/// calls no more callbacks.
inline bool RunStopped() {
  const detail::RunBudget& budget = detail::gRunBudget;
  return budget.depth > 0 && (budget.steps <= 0 || budget.creationsRefused);
}

/// Appends up to count new elements of kind (made with argument) to list,
/// with the list holding at most kMaxScriptCreatedElements and within the
/// run's budget; prepare (may be empty) sees each new element before it is
/// appended. Stops at the first element that cannot be made or appended.
/// Returns the number appended, which is charged to the budget. Nothing for
/// a null list or a count below 1.
int AppendCreated(Iterator* list, int kind, int argument, int count,
                  const std::function<void(Element*)>& prepare = {});

}  // namespace MRV2
