// The test program's operator new, which can be told to fail: counting
// from Arm, the allocation numbered failAt made on the arming thread fails
// (std::bad_alloc, or null for the non-throwing forms), and with persistent
// every one after it as well, until Disarm. Other threads' allocations are
// neither counted nor failed, so that a count is the same from run to run.
#pragma once

namespace MRV2Test::FailingAllocator {

/// Starts counting on the calling thread; failAt 0 fails nothing.
void Arm(long failAt, bool persistent);
/// Stops counting and failing; the allocations counted since Arm.
long Disarm();
/// Allocations failed since Arm.
long Failed();

}  // namespace MRV2Test::FailingAllocator
