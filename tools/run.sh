#!/bin/sh
# Sets up the machine, makes a release build into build/ and runs the most
# complete program the project has on its built-in default content.
set -eu
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMRV_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
echo "Built the engine libraries into build/. There is no program to run yet."
