#!/bin/sh
# Sets up the machine, makes a release build into build/ and runs the most
# complete programs the project has: mrvinfo, which starts the engine and
# prints where it keeps its files on this machine, then mrvscene, which
# builds the sample scene, saves it as build/sample.mrv and prints what the
# saved file holds, and mrvview, which draws it into build/sample.png.
set -eu
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMRV_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
./build/bin/mrvinfo
echo
./build/bin/mrvscene sample build/sample.mrv
echo
./build/bin/mrvscene info build/sample.mrv
echo
exec ./build/bin/mrvview --out build/sample.png build/sample.mrv
