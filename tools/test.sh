#!/bin/sh
# Sets up the machine, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/test/ and runs them with CTest.
set -eu
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DMRV_SANITIZE=ON -DMRV_BUILD_BENCH=OFF
cmake --build build/test -j"$(nproc)"
ctest --test-dir build/test --output-on-failure -j"$(nproc)" --timeout 300
