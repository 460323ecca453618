# Shared by tools/fuzz.sh and tools/fuzz-ci.sh (sourced, POSIX sh): builds
# the fuzz targets into build/fuzzing/, writes the seed corpora and prepares
# the private folders the fuzz processes run in.

FUZZ_TARGETS="archive scene_file scene_record images property_sets paths script http registry net_messages upload plan_record"
FUZZ_BIN=build/fuzzing/bin

# fuzz_build JOBS: configures (once) and builds the targets and the seed
# writer with clang. A compiler launcher (ccache) comes from the environment
# (CMAKE_CXX_COMPILER_LAUNCHER, CMAKE_C_COMPILER_LAUNCHER), as for the tests.
fuzz_build() {
  if [ ! -f build/fuzzing/CMakeCache.txt ]; then
    cmake -S . -B build/fuzzing -DMRV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  fi
  cmake --build build/fuzzing -j"$1"
}

# fuzz_aim TARGET: the executions per second the target aims at on an idle
# 8-core machine running four targets at a time (below it is no failure).
fuzz_aim() {
  case "$1" in
    archive) echo 2000 ;; scene_file) echo 1500 ;; scene_record) echo 3500 ;; images) echo 1400 ;;
    property_sets) echo 850 ;; paths) echo 2900 ;; script) echo 2000 ;; http) echo 1000 ;;
    registry) echo 2000 ;; net_messages) echo 3000 ;; upload) echo 500 ;; plan_record) echo 1000 ;;
    *) echo "?" ;;
  esac
}

# fuzz_seeds FOLDER: writes every target's seeds into FOLDER/TARGET/, the
# scene tool's full sample scene (and its two tower levels) among the scene
# seeds.
fuzz_seeds() {
  mkdir -p "$FUZZ_PRIVATE/sample"
  # The text layer leaves fontconfig's configuration alive on purpose.
  ASAN_OPTIONS=detect_leaks=0 "$FUZZ_BIN/mrvscene" sample "$FUZZ_PRIVATE/sample/sample.mrv" >/dev/null
  "$FUZZ_BIN/mrvfuzzseeds" "$1" "$FUZZ_PRIVATE/sample/"*.mrv
}

# fuzz_private_env: HOME, TMPDIR and the XDG folders in a fresh folder
# (FUZZ_PRIVATE, removed by the caller), no display. The folder goes on the
# memory file system (/dev/shm) where the machine has one: the targets
# write their inputs to files.
fuzz_private_env() {
  private_base=${TMPDIR:-/tmp}
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then private_base=/dev/shm; fi
  FUZZ_PRIVATE=$(mktemp -d "$private_base/mrvfuzz-env.XXXXXX")
  mkdir -p "$FUZZ_PRIVATE/home" "$FUZZ_PRIVATE/tmp" "$FUZZ_PRIVATE/config" "$FUZZ_PRIVATE/data" "$FUZZ_PRIVATE/cache"
  export HOME="$FUZZ_PRIVATE/home" TMPDIR="$FUZZ_PRIVATE/tmp" XDG_CONFIG_HOME="$FUZZ_PRIVATE/config"
  export XDG_DATA_HOME="$FUZZ_PRIVATE/data" XDG_CACHE_HOME="$FUZZ_PRIVATE/cache" XDG_RUNTIME_DIR="$FUZZ_PRIVATE/tmp"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # Without a network: a namespace of its own where the system allows one,
  # with only its loopback interface up (the http target answers itself
  # there).
  if unshare -rn true 2>/dev/null; then
    FUZZ_NONET=fuzz_nonet
  else
    FUZZ_NONET=""
    echo "fuzz: no network namespace here; the targets use only 127.0.0.1" >&2
  fi
}

# fuzz_nonet COMMAND...: runs COMMAND in a network namespace of its own
# whose loopback interface is up.
fuzz_nonet() {
  unshare -rn sh -c 'ip link set lo up 2>/dev/null; exec "$@"' sh "$@"
}

# fuzz_report TARGET FOLDER: prints every finding libFuzzer left in FOLDER
# and how to reproduce it; 1 when there was one.
fuzz_report() {
  found=0
  for artifact in "$2"/crash-* "$2"/leak-* "$2"/timeout-* "$2"/oom-* "$2"/slow-unit-*; do
    [ -f "$artifact" ] || continue
    case "$artifact" in */slow-unit-*) continue ;; esac
    found=1
    echo "fuzz: FINDING in $1: $artifact ($(wc -c <"$artifact") bytes)"
    od -A x -t x1z "$artifact" | head -n 16
    echo "fuzz: reproduce with: $FUZZ_BIN/fuzz_$1 $artifact"
    echo "fuzz: then keep it as tests/fuzz/$1/<name> with the fix"
  done
  return $found
}
