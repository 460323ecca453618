#!/bin/sh
# tools/fuzz.sh TARGET [SECONDS] [JOBS]: fuzzes one target by hand for
# SECONDS (300) with JOBS processes (the cores), starting from its seeds and
# the corpus kept outside the tree in ${MRV_FUZZ_CORPUS:-~/.cache/marevo-fuzz}/
# TARGET, into which new inputs are merged. Prints each finding and how to
# reproduce it; exits 1 when there was one.
set -eu
cd "$(dirname "$0")/.."
. ./tools/fuzz-common.sh
target=${1:-}
seconds=${2:-300}
jobs=${3:-$(nproc)}
case " $FUZZ_TARGETS " in
  *" $target "*) ;;
  *) echo "usage: tools/fuzz.sh TARGET [SECONDS] [JOBS]; targets: $FUZZ_TARGETS" >&2; exit 2 ;;
esac
corpus="${MRV_FUZZ_CORPUS:-$HOME/.cache/marevo-fuzz}/$target"
mkdir -p "$corpus"
corpus=$(cd "$corpus" && pwd)
findings="$corpus.findings"
mkdir -p "$findings"
fuzz_build "$jobs"
ROOT=$PWD
fuzz_private_env
trap 'rm -rf "$FUZZ_PRIVATE"' EXIT
fuzz_seeds "$FUZZ_PRIVATE/seeds" >/dev/null
mkdir -p "$FUZZ_PRIVATE/new"
status=0
# Fork mode: JOBS processes share the run; crashes end it.
# shellcheck disable=SC2086
$FUZZ_NONET "$ROOT/$FUZZ_BIN/fuzz_$target" -fork="$jobs" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 \
  "$FUZZ_PRIVATE/new" "$corpus" "$FUZZ_PRIVATE/seeds/$target" 2>&1 | tee "$FUZZ_PRIVATE/log" |
  grep -E "^#[0-9]+:? .*(pulse|DONE|time: )|ERROR|SUMMARY|runtime error|fuzz: " || true
# The inputs that found new coverage join the kept corpus.
"$ROOT/$FUZZ_BIN/fuzz_$target" -merge=1 "$corpus" "$FUZZ_PRIVATE/new" >/dev/null 2>&1 || true
echo "fuzz: $target: corpus $corpus holds $(ls "$corpus" | wc -l) inputs"
fuzz_report "$target" "$findings" || status=1
exit $status
