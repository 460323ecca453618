// Platform layer: zeroed buffers of many megabytes, such as bitmap pixels.
//
// Fresh memory is faulted in a 4 KiB page at a time, and on a virtual
// machine every fault is costly: a 4096 x 4096 bitmap (64 MiB) can take a
// quarter of a second to touch. A buffer of 4 MiB or more is therefore
// taken in 2 MiB-aligned blocks with transparent huge pages advised, so
// that it faults in 2 MiB at a time where the kernel allows it (the advice
// is ignored elsewhere). Smaller buffers come from calloc as before.
// Dependencies: the C library's aligned_alloc and madvise.
#pragma once

#include <cstddef>

namespace Platform {

/// A zeroed buffer of at least bytes bytes (one byte for 0), or null when
/// it cannot be had. Given back with std::free. Any thread.
void* AllocateZeroed(size_t bytes);

}  // namespace Platform
