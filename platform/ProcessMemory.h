// Platform layer: process-wide memory settings made once at start-up.
//
// glibc hands freed memory at the top of the heap back to the kernel once
// more than its trim threshold is free. Mesa's software rasterizer allocates
// and frees large per-draw buffers every frame; with the default threshold
// that memory goes back and forth to the kernel each frame and drawing runs
// at a fraction of its speed. Fixing the trim threshold also freezes glibc's
// mmap threshold at 128 KiB, so every entry or texture buffer would then be
// freshly mapped and faulted in; the mmap threshold is raised with it.
// Dependencies: glibc's mallopt.
#pragma once

namespace Platform {

/// Raises glibc's trim threshold to 256 MiB and its mmap threshold to
/// 32 MiB. Any thread may call; calls after the first do nothing. Returns
/// false when the C library refused.
bool InitProcessMemory();

}  // namespace Platform
