#!/bin/sh
# The programs a user runs under address-space limits from where nothing
# starts to where all of it fits: mrvview of the sample with three images
# of 1024 x 1024 from 300 to 800 MB, mrvhost and mrvbrowser with no page
# (input ":quit") from 30 to 420 MB. Each run ends by itself within its
# step's time limit: drawn, or with exit 1 and a line that says why
# ("PROGRAM: ..." on standard error, or the hosts' "failed ..." line), never
# an abort, a crash or a hang (a drawing driver waiting for ever for a
# thread it could not start). mrvbrowser may also end whole (exit 0) with
# an instance that failed to start ("failed ..."). mrvview's --out, when
# it ends with exit 1, stays as it was.
# The limits are ulimit -v (big_content run), which AddressSanitizer cannot
# run under: in a sanitized build the rows are skipped, as the load limits'
# are (mrvscene_limits_test.sh). STEP_MB (default 100 for mrvview, 65 for
# the hosts) makes the steps finer by hand, PASSES the fine mrvview rows
# (on two processors) more often.
# Usage: program_limits_test.sh MRVVIEW MRVHOST MRVBROWSER MRVSCENE BIG_CONTENT SANITIZED(0|1)
set -eu
view=$1
host=$2
browser=$3
scene=$4
maker=$5
sanitized=$6
. "$(dirname "$0")/work.sh"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

if [ "$sanitized" = 1 ]; then
  echo "ok: address-space rows need the real allocator; skipped under AddressSanitizer"
  echo "program limits: all checks passed"
  exit 0
fi

run_step "sample" 120 "$scene" sample "$work/sample.mrv" >/dev/null || fail "sample"
run_step "making the images" 120 "$maker" image "$work/sample.mrv" "$work/images.mrv" 3 1024 || fail "making the images"

# row NAME FROM TO STEP COMMAND...: runs COMMAND (input ":quit") under
# each limit and checks how it ended; prints the ends seen.
row() {
  name=$1
  limit=$2
  to=$3
  step=$4
  shift 4
  ends=""
  while [ "$limit" -le "$to" ]; do
    echo "the user's own file" >"$work/out.png"
    echo ":quit" | run_step "$name under $limit MB" 60 "$maker" run "$limit" "$@" >"$work/out.txt" 2>"$work/err.txt" ||
      true
    code=$(tail -n 1 "$work/out.txt" | sed -n 's/^exit \(-*[0-9]*\) peak_kb [0-9]*$/\1/p')
    said=$(grep -v "^libEGL\|^$" "$work/err.txt" | tail -n 1)
    failed=$(grep "^failed " "$work/out.txt" | head -n 1 || true)
    case $code in
    0)
      if [ "$name" = mrvview ]; then
        grep -q "^mrvview: wrote " "$work/out.txt" || fail "$name under $limit MB: exit 0 without an image"
      fi
      end="0${failed:+ ($failed)}"
      ;;
    1)
      case $said in
      "$name: "*) end="1 (${said#"$name: "})" ;;
      *)
        [ -n "$failed" ] || fail "$name under $limit MB: exit 1 without a line that says why: $(tail -c 300 "$work/err.txt")"
        end="1 ($failed)"
        ;;
      esac
      if [ "$name" = mrvview ]; then
        [ "$(cat "$work/out.png")" = "the user's own file" ] || fail "$name under $limit MB: --out was touched"
      fi
      ;;
    *) fail "$name under $limit MB: exit $code: $(tail -c 300 "$work/err.txt")" ;;
    esac
    echo "ok: $name under $limit MB: exit $end"
    limit=$((limit + step))
  done
}

row mrvview 300 800 "${STEP_MB:-100}" "$view" --out "$work/out.png" "$work/images.mrv"
# Where the drawing driver's first context (made as the displays are
# probed) and its first frame (its shader compiles) are short of room, in
# 2 MB steps; PASSES (default 1) runs them more often by hand. mrvview runs
# on two processors, the first two the test may use, where taskset is
# there: the driver starts its threads by the processors it may use, and
# their stacks move where its first context runs short.
two_processors() {
  sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | awk -F, '{
    n = 0
    for (i = 1; i <= NF && n < 2; i++) {
      split($i, range, "-")
      last = range[2] == "" ? range[1] : range[2]
      for (cpu = range[1] + 0; cpu <= last + 0 && n < 2; cpu++) list = list (n++ ? "," : "") cpu
    }
    if (n == 2) print list
  }'
}
pin=""
if taskset=$(command -v taskset) && processors=$(two_processors) && [ -n "$processors" ]; then
  pin="$taskset -c $processors"
fi
pass=0
while [ "$pass" -lt "${PASSES:-1}" ]; do
  # shellcheck disable=SC2086 # $pin is the command and its arguments, or nothing
  row mrvview 380 422 2 $pin "$view" --out "$work/out.png" "$work/images.mrv"
  pass=$((pass + 1))
done
row mrvhost 30 420 "${STEP_MB:-65}" "$host" --offscreen
row mrvbrowser 30 420 "${STEP_MB:-65}" "$browser" --offscreen
echo "program limits: all checks passed"
