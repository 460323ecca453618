#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the building plan's kinds to a creator table: the plan utility
/// (68), the polygonizer (75) and the triangulator (98).
void RegisterPlanKinds(CreatorTable& table);

}  // namespace MRV2
