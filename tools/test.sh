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
# The programs with tests that use threads, and those tests (one ctest
# pattern a line).
TSAN_TARGETS="
  mrv_script_concurrency_tests
  mrv_core_concurrency_tests
  mrv_platform_tests
  mrv_platform_text_tests
  mrv_viewer_tests
  mrv_platform_video_tests
  mrv_plan_tests
  mrv_control_tests
  mrv_platform_x11_tests
  mrv_plugin_tests
"
TSAN_TESTS="
  ScriptConcurrency[.]
  ArchiveConcurrency[.]
  CoreConcurrency[.]
  PlatformMessageQueue[.]
  PlatformWindow[A-Za-z]*[.]
  ViewerWindowThreads[.]
  VideoThreads[.]
  VideoSharedPrograms[.]
  VideoSurface[.]OtherThreadsTouchMemoryOnly$
  PlanConcurrency[.]
  PlatformTextThreads[.]
  ViewerEventThreads[.]
  ViewerLoopThreads[.]
  ControlHostThreads[.]
  ControlFixture[.]
  ControlOnX11[.]
  PlatformX11[.]
  PlatformX11Plain[.]
  PlatformHttpThreads[.]
  ViewerDownloadThreads[.]
  DownloadQueue[.]
  DownloadModuleRig[.]ADownloadLeavesOneProgressMessage
  DownloadListener[.]AProbeThatCannotBePosted
  PluginPage[.]TwoInstancesRunTheirOwnEngines$
  PluginPage[.]PostsAndOpensOnThePageThreadOnly$
  NetClientThreads[.]
"
set -f  # the patterns are not file names
pattern="^($(echo $TSAN_TESTS | tr ' ' '|'))"
set +f
# shellcheck disable=SC2086
cmake --build build/tsan -j"$(nproc)" --target $TSAN_TARGETS
# Mesa's software driver is not built with ThreadSanitizer: its reports are
# suppressed (only those whose stacks run inside Mesa, LLVM or EGL).
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS }suppressions=$PWD/tests/tsan-mesa.supp" \
ctest --test-dir build/tsan --output-on-failure --no-tests=error -j"$(nproc)" --timeout 300 -R "$pattern"
