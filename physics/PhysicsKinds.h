#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the walking-physics kinds to a creator table: the walking body
/// (50), the collider (168) and the sphere query result (169).
void RegisterPhysicsKinds(CreatorTable& table);

}  // namespace MRV2
