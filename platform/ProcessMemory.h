// Platform layer: process-wide memory settings made once at start-up.
//
// glibc hands freed memory at the top of the heap back to the kernel once
// more than its trim threshold is free. Mesa's software rasterizer allocates
// and frees large per-draw buffers every frame; with the default threshold
// that memory goes back and forth to the kernel each frame and drawing runs
// at a fraction of its speed. Dependencies: glibc's mallopt.
#pragma once

namespace Platform {

/// Raises glibc's trim threshold to 256 MiB. Call once, early, on any thread
/// (the engine and the benchmarks do it at start-up). Returns false when the
/// C library refused.
bool InitProcessMemory();

}  // namespace Platform
