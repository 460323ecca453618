#!/bin/sh
# A windowed program whose threads run out anywhere in its start: thread
# creation fails from the Nth thread on (thread_refusal preloaded, as a
# limit on the user's threads does; root, whom ulimit -u does not bind,
# runs the tests in CI), for every N from none to all the program makes.
# Each run ends by itself within its step's time limit: whole (exit 0;
# mrvview wrote its image), or with exit 1 and a line that says why
# ("PROGRAM: ..." on standard error, or the hosts' "failed ..." line),
# never an abort, a crash or a hang (a drawing driver's first frame
# waiting for ever for a thread it could not start).
# PROGRAM is mrvview (drawing the sample), mrvhost, mrvbrowser or
# mrvcontainer (offscreen, input ":quit"; mrvcontainer registers its
# control first).
# The preloaded library cannot go before AddressSanitizer's runtime: in a
# sanitized build the rows are skipped.
# Usage: thread_limits_test.sh PROGRAM THREAD_REFUSAL_LIBRARY MRVSCENE SANITIZED(0|1)
set -eu
program=$1
refusal=$2
scene=$3
sanitized=$4
name=$(basename "$program")
. "$(dirname "$0")/work.sh"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
unset DISPLAY THREADS_ALLOWED THREADS_MADE
cd "$work" || fail "no work folder"

if [ "$sanitized" = 1 ]; then
  echo "ok: thread rows need the preloaded library first; skipped under AddressSanitizer"
  echo "thread limits: all checks passed"
  exit 0
fi

case $name in
mrvview)
  run_step "sample" 120 "$scene" sample "$work/sample.mrv" >/dev/null || fail "sample"
  set -- --frames 2 --out "$work/out.png" "$work/sample.mrv"
  ;;
mrvcontainer)
  run_step "register" 60 "$program" --register >out.txt 2>&1 || fail "register: $(cat out.txt)"
  set -- --offscreen
  ;;
*) set -- --offscreen ;;
esac

# run ALLOWED ARGS...: runs the program with ALLOWED threads (empty: all)
# and ARGS, its output in out.txt and err.txt, every pthread_create counted
# in made.txt; answers its exit code.
run() {
  threads=$1
  shift
  rm -f made.txt
  echo ":quit" | run_step "$name with ${threads:-all} threads" 60 \
    env THREADS_ALLOWED="$threads" THREADS_MADE="$work/made.txt" LD_PRELOAD="$refusal" "$program" "$@" >out.txt 2>err.txt
}

code=0
run "" "$@" || code=$?
[ "$code" -eq 0 ] || fail "$name with all threads: exit $code: $(cat out.txt err.txt)"
[ -s made.txt ] || fail "the preloaded library counted no thread: $(cat err.txt)"
calls=$(wc -c <made.txt)
echo "ok: $name makes $calls threads"

allowed=0
while [ "$allowed" -lt "$calls" ]; do
  echo "the user's own file" >out.png
  code=0
  run "$allowed" "$@" || code=$?
  said=$(grep -v "^libEGL\|^$" err.txt | tail -n 1 || true)
  failed=$(grep "^failed " out.txt | head -n 1 || true)
  case $code in
  0)
    if [ "$name" = mrvview ]; then
      grep -q "^mrvview: wrote " out.txt || fail "$name with $allowed threads: exit 0 without an image"
    fi
    end="0${failed:+ ($failed)}"
    ;;
  1)
    case $said in
    "$name: "*) end="1 (${said#"$name: "})" ;;
    *)
      [ -n "$failed" ] || fail "$name with $allowed threads: exit 1 without a line that says why: $(tail -c 300 err.txt)"
      end="1 ($failed)"
      ;;
    esac
    if [ "$name" = mrvview ]; then
      [ "$(cat out.png)" = "the user's own file" ] || fail "$name with $allowed threads: --out was touched"
    fi
    ;;
  *) fail "$name with $allowed threads: exit $code: $(tail -c 300 err.txt)" ;;
  esac
  echo "ok: $name with $allowed of its threads: exit $end"
  allowed=$((allowed + 1))
done
echo "thread limits: all checks passed"
