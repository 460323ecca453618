// The building plan's entries of a creator table.
#include "plan/PlanKinds.h"

#include "core/Core.h"
#include "plan/BPlanUtilImp.h"
#include "plan/BPolygonizerImp.h"
#include "plan/TriangulatorImp.h"

namespace MRV2 {

void RegisterPlanKinds(CreatorTable& table) {
  table.Set(Kind::BPlanUtil, &MakeElement<BPlanUtilImp>);
  table.Set(Kind::BPolygonizer, &MakeElement<BPolygonizerImp>);
  table.Set(Kind::Triangulator, &MakeElement<TriangulatorImp>);
}

}  // namespace MRV2
