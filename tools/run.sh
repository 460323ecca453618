#!/bin/sh
# Sets up the machine, makes a release build into build/ and runs the most
# complete program the project has: mrvinfo, which starts the engine and
# prints where it keeps its files on this machine.
set -eu
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMRV_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
exec ./build/bin/mrvinfo
