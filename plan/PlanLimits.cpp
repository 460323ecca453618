/*
 * Charges plan building to the calling thread's current budget, which a pass creates only when
 * none is current; without one, TakeGridVertices answers false but Take answers true.
 */
#include "plan/PlanLimits.h"

namespace MRV2 {

PlanBuildPass::PlanBuildPass(int64_t gridVertices) {
  if (LoadBudget::Current()) return;
  mOwn.emplace();
  if (gridVertices >= 0) mOwn->SetCap(LoadBudget::kPlanGridVertices, gridVertices);
  // mScope is declared after mOwn and so destroyed first: the scope ends while its budget still
  // exists.
  mScope.emplace(&*mOwn);
}

bool PlanBuildPass::TakeGridVertices(int64_t count) {
  LoadBudget* budget = LoadBudget::Current();
  return budget && !budget->Refused() && budget->TryTake(LoadBudget::kPlanGridVertices, count);
}

bool PlanBuildPass::Take(LoadBudget::Item item, int64_t count) {
  LoadBudget* budget = LoadBudget::Current();
  return !budget || (!budget->Refused() && budget->Take(item, count));
}

bool PlanBuildPass::Stopped() {
  const LoadBudget* budget = LoadBudget::Current();
  return budget && budget->Refused();
}

}  // namespace MRV2
