#!/bin/sh
# Sets up the machine, makes a release build into build/ and runs the most
# complete programs the project has: mrvinfo, which starts the engine and
# prints where it keeps its files on this machine, then mrvscene, which
# builds the sample scene, saves it as build/sample.mrv and prints what the
# saved file holds, and mrvview, which draws it into build/sample.png. On a
# desktop (DISPLAY set) mrvhost then shows the sample in a window you can
# walk around in; closing the window ends it. CMAKE_BUILD_PARALLEL_LEVEL,
# when set, is the number of build jobs (else one a core).
set -eu
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMRV_BUILD_TESTS=OFF
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
./build/bin/mrvinfo
echo
./build/bin/mrvscene sample build/sample.mrv
echo
./build/bin/mrvscene info build/sample.mrv
echo
./build/bin/mrvview --out build/sample.png build/sample.mrv
if [ -n "${DISPLAY:-}" ]; then
  echo
  # From build/, the page's folder, where the sample's tower levels lie.
  cd build
  printf "Viewer().LoadScene('sample.mrv')\n" | exec ./bin/mrvhost id=sample
fi
