#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the collision kinds to a creator table: the collider (168) and the
/// sphere query result (169).
void RegisterPhysicsKinds(CreatorTable& table);

}  // namespace MRV2
