// The entry point of the engine's benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/ProcessMemory.h"

/// A benchmark program owns its process: it takes the memory settings of
/// programs, as the tools do, before the engine starts, then runs the
/// benchmarks the command line selects.
#define MRV_BENCHMARK_MAIN()                                                \
  int main(int argc, char** argv) {                                         \
    Platform::InitProgramMemory();                                          \
    benchmark::Initialize(&argc, argv);                                     \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;       \
    benchmark::RunSpecifiedBenchmarks();                                    \
    benchmark::Shutdown();                                                  \
    return 0;                                                               \
  }
