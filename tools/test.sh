#!/bin/sh
# Sets up the machine, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/test/ and runs them with CTest; then
# builds the concurrency tests once more with ThreadSanitizer into build/tsan/
# (only those programs) and runs the tests that use threads.
set -eu
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DMRV_SANITIZE=ON -DMRV_BUILD_BENCH=OFF
cmake --build build/test -j"$(nproc)"
ctest --test-dir build/test --output-on-failure -j"$(nproc)" --timeout 300
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DMRV_TSAN=ON -DMRV_BUILD_BENCH=OFF
cmake --build build/tsan -j"$(nproc)" --target mrv_script_concurrency_tests mrv_core_concurrency_tests \
  mrv_platform_tests mrv_viewer_tests
ctest --test-dir build/tsan --output-on-failure --no-tests=error -j"$(nproc)" --timeout 300 \
  -R '^(ScriptConcurrency|ArchiveConcurrency|PlatformMessageQueue|PlatformWindow[A-Za-z]*|ViewerWindowThreads|ViewerEventThreads|ViewerLoopThreads)[.]'
