#!/bin/sh
# Scene files whose record unpacks to far more than the file holds: a record
# past the load's byte budget and a plan claiming 5,000,000 points (all of
# them there) are refused as beyond the load limits, and a record of zeros
# within the budget as damaged, each with mrvscene's peak memory under
# 100 MB; then the same under a 512 MB address-space limit. Under
# AddressSanitizer, which needs a vast address space of its own and takes
# most of 100 MB for itself, an RSS limit of 512 MB stands in for the
# address-space limit, and the peak may pass that of printing a small scene
# by 32 MB at most.
# Usage: mrvscene_limits_test.sh MRVSCENE BIG_CONTENT SANITIZED(0|1)
set -eu
tool=$1
maker=$2
sanitized=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/mrvscene-limits-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$maker" zeros "$work/past-budget.mrv" 600 || fail "making the record past the budget"
"$maker" zeros "$work/zeros.mrv" 300 || fail "making the record of zeros"
"$maker" points "$work/points.mrv" 5000000 || fail "making the 5,000,000-point record"

# peak_of REPORT: the peak in KB of a run's report.
peak_of() {
  printf '%s\n' "$1" | tail -n 1 | sed -n 's/^exit -*[0-9]* peak_kb \([0-9]*\)$/\1/p'
}

bound=102400
if [ "$sanitized" = 1 ]; then
  "$tool" sample "$work/sample.mrv" >/dev/null || fail "sample"
  base=$(peak_of "$("$maker" run 0 "$tool" info "$work/sample.mrv" 2>/dev/null)")
  [ -n "$base" ] || fail "no peak for the sample"
  bound=$((base + 32768))
  echo "ok: printing the sample takes $base KB; the bound is $bound KB"
fi

# check FILE MESSAGE LIMIT_MB
check() {
  file=$1
  message=$2
  limit=$3
  if [ "$sanitized" = 1 ] && [ "$limit" -gt 0 ]; then
    report=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=$limit" \
      "$maker" run 0 "$tool" info "$work/$file" 2>"$work/err.txt")
  else
    report=$("$maker" run "$limit" "$tool" info "$work/$file" 2>"$work/err.txt")
  fi
  line=$(printf '%s\n' "$report" | tail -n 1)
  code=$(echo "$line" | sed -n 's/^exit \(-*[0-9]*\) peak_kb [0-9]*$/\1/p')
  peak=$(peak_of "$line")
  [ -n "$code" ] && [ -n "$peak" ] || fail "$file: no report ($report)"
  [ "$code" -eq 1 ] || fail "$file (limit $limit MB): exit code $code: $(cat "$work/err.txt")"
  [ "$(cat "$work/err.txt")" = "mrvscene: $work/$file$message" ] ||
    fail "$file (limit $limit MB): message $(cat "$work/err.txt")"
  [ "$peak" -lt "$bound" ] || fail "$file (limit $limit MB): peak memory $peak KB"
  echo "ok: $file (limit $limit MB): $(cat "$work/err.txt"), peak $peak KB"
}

for limit in 0 512; do
  check past-budget.mrv ": beyond the load limits" "$limit"
  check points.mrv ": beyond the load limits" "$limit"
  check zeros.mrv " is not a scene file or is damaged" "$limit"
done
echo "mrvscene limits: all checks passed"
