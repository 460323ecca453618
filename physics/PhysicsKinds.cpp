// The collision kinds' entries of a creator table.
#include "physics/PhysicsKinds.h"

#include "core/Core.h"
#include "physics/ColliderImp.h"
#include "physics/InsideSphereResultImp.h"
#include "physics/PhysicsImp.h"

namespace MRV2 {

void RegisterPhysicsKinds(CreatorTable& table) {
  table.Set(Kind::Collider, &MakeElement<ColliderImp>);
  table.Set(Kind::InsideSphereResult, &MakeElement<InsideSphereResultImp>);
  table.Set(Kind::Physics, &MakeElement<PhysicsImp>);
}

}  // namespace MRV2
