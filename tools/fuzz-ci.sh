#!/bin/sh
# CI's fuzz step: builds the fuzz targets with clang into build/fuzzing/,
# writes their seeds and runs each target for 30 s on them, as many at a
# time as there are cores. A finding (crash, sanitizer report, leak, input
# slower than 10 s, allocation beyond 2 GB) fails the step and prints its
# reproducer.
set -eu
cd "$(dirname "$0")/.."
. ./tools/fuzz-common.sh
. ./tools/phase.sh
cores=${FUZZ_JOBS:-$(nproc)}  # FUZZ_JOBS caps it on a shared machine
phase fuzz-build fuzz_build "$cores"
ROOT=$PWD
fuzz_private_env
trap 'rm -rf "$FUZZ_PRIVATE"' EXIT
phase_mark
run_wall=$phase_wall run_cpu=$phase_cpu
fuzz_seeds "$FUZZ_PRIVATE/seeds"

run_one() {
  target=$1
  work="$FUZZ_PRIVATE/run/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  # shellcheck disable=SC2086
  if $FUZZ_NONET "$ROOT/$FUZZ_BIN/fuzz_$target" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
      "$work/corpus" "$FUZZ_PRIVATE/seeds/$target" >"$work/log" 2>&1; then
    echo ok >"$work/status"
  else
    echo failed >"$work/status"
  fi
}

running=0
for target in $FUZZ_TARGETS; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$cores" ]; then
    wait
    running=0
  fi
done
wait
phase_mark
phase_print fuzz-run "$run_wall" "$run_cpu"

failed=0
for target in $FUZZ_TARGETS; do
  work="$FUZZ_PRIVATE/run/$target"
  cov=$(grep -oE "cov: [0-9]+ ft: [0-9]+" "$work/log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/log" | tail -n 1)
  echo "fuzz: $target: $(cat "$work/status") (${cov:-cov: ? ft: ?}; ${speed:-?} exec/s, aim $(fuzz_aim "$target"); peak ${peak:-?} MB)"
  if [ "$(cat "$work/status")" != ok ]; then
    failed=1
    grep -E -A3 "ERROR|SUMMARY|runtime error|fuzz: " "$work/log" | head -n 30 || true
  fi
  # Findings outlive the private folder.
  if ls "$work/artifacts"/* >/dev/null 2>&1; then
    mkdir -p "$ROOT/build/fuzzing/findings/$target"
    cp "$work/artifacts"/* "$ROOT/build/fuzzing/findings/$target/"
    fuzz_report "$target" "$ROOT/build/fuzzing/findings/$target" || failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FAILED"
  exit 1
fi
echo "fuzz: every target ran 30 s without a finding"
