#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the building plan's kinds to a creator table: the plan tool (67),
/// plan utility (68), floor (69), room (70), room manager (71), point (72),
/// wall (73), hole (74), polygonizer (75) and triangulator (98).
void RegisterPlanKinds(CreatorTable& table);

}  // namespace MRV2
