// The building plan's entries of a creator table.
#include "plan/PlanKinds.h"

#include "core/Core.h"
#include "plan/BFloorImp.h"
#include "plan/BHoleImp.h"
#include "plan/BPlanToolImp.h"
#include "plan/BPlanUtilImp.h"
#include "plan/BPointImp.h"
#include "plan/BPolygonizerImp.h"
#include "plan/BRoomImp.h"
#include "plan/BRoomManagerImp.h"
#include "plan/BWallImp.h"
#include "plan/TriangulatorImp.h"

namespace MRV2 {

// Each entry pairs a kind with the address of the MakeElement instance for its class, so filling
// the table creates no element. A further plan kind needs its own entry here and the header of its
// class among the includes.
void RegisterPlanKinds(CreatorTable& table) {
  table.Set(Kind::BPlanTool, &MakeElement<BPlanToolImp>);
  table.Set(Kind::BPlanUtil, &MakeElement<BPlanUtilImp>);
  table.Set(Kind::BFloor, &MakeElement<BFloorImp>);
  table.Set(Kind::BRoom, &MakeElement<BRoomImp>);
  table.Set(Kind::BRoomManager, &MakeElement<BRoomManagerImp>);
  table.Set(Kind::BPoint, &MakeElement<BPointImp>);
  table.Set(Kind::BWall, &MakeElement<BWallImp>);
  table.Set(Kind::BHole, &MakeElement<BHoleImp>);
  table.Set(Kind::BPolygonizer, &MakeElement<BPolygonizerImp>);
  table.Set(Kind::Triangulator, &MakeElement<TriangulatorImp>);
}

}  // namespace MRV2
