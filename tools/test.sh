#!/bin/sh
# Sets up the machine, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/test/ and runs them with CTest (one
# case a test suite); then builds the tests that use threads once more with
# ThreadSanitizer into build/tsan/ (only the files tests/thread-tests.txt
# lists) and runs those tests. Prints how long each step took.
set -eu
cd "$(dirname "$0")/.."
. ./tools/phase.sh
phase setup ./tools/setup.sh
jobs=$(nproc)
asan_build() {
  # CI builds line tables only (MRV_TEST_LINE_TABLES=ON): enough for the
  # sanitizers' reports, and cheaper.
  cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DMRV_SANITIZE=ON -DMRV_BUILD_BENCH=OFF \
    -DMRV_LINE_TABLES="${MRV_TEST_LINE_TABLES:-OFF}"
  cmake --build build/test -j"$jobs"
}
phase asan-build asan_build
# The longest cases start first (their COST, tests/CMakeLists.txt). One case
# per core, but at least four: on two cores the whole-program cases spend
# much of their time waiting on their programs, and four at once end the
# step a minute sooner; on eight, sixteen at once were slower than eight.
test_jobs=$((jobs < 4 ? 4 : jobs))
phase asan-tests ctest --test-dir build/test --output-on-failure -j"$test_jobs" --timeout 300
tsan_build() {
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DMRV_TSAN=ON -DMRV_BUILD_BENCH=OFF
  cmake --build build/tsan -j"$jobs" --target mrv_thread_tests
}
phase tsan-build tsan_build
# Mesa's software driver is not built with ThreadSanitizer: its reports are
# suppressed (only those whose stacks run inside Mesa, LLVM or EGL).
phase tsan-tests env TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS }suppressions=$PWD/tests/tsan-mesa.supp" \
  ctest --test-dir build/tsan --output-on-failure --no-tests=error -L threads -j"$jobs" --timeout 300
