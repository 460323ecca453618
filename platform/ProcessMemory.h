// Platform layer: process-wide memory settings made once at start-up.
//
// glibc hands freed memory at the top of the heap back to the kernel once
// more than its trim threshold is free. Mesa's software rasterizer allocates
// and frees large per-draw buffers every frame; with the default threshold
// that memory goes back and forth to the kernel each frame and drawing runs
// at a fraction of its speed. The engine's start-up raises the trim
// threshold in every process it runs in.
// Fixing the trim threshold also freezes glibc's mmap threshold at 128 KiB,
// so every entry or texture buffer is then freshly mapped and faulted in.
// Raising the mmap threshold changes how the whole process allocates, so
// only a program that owns its process (a tool, a host program, a
// benchmark) does it, never the library inside someone else's process.
// Dependencies: glibc's mallopt.
#pragma once

namespace Platform {

/// Raises glibc's trim threshold to 256 MiB. Any thread may call; calls
/// after the first do nothing. Returns false when the C library refused.
bool InitProcessMemory();

/// For programs only: raises glibc's mmap threshold to 32 MiB (and the trim
/// threshold as InitProcessMemory does). Call from main before the engine
/// starts. Calls after the first do nothing. False when the C library
/// refused.
bool InitProgramMemory();

/// The settings this process asked for so far, as bits.
enum MemorySetting : unsigned { kTrimThresholdSet = 1, kMmapThresholdSet = 2 };
unsigned ProcessMemorySettings();

}  // namespace Platform
