#!/bin/sh
# A stop at any moment of a program's start ends it in order, never cut:
# mrvview (drawing the sample frame after frame), mrvhost and mrvbrowser
# (their input open, nothing on it) get SIGINT 0, 100, 200, ... 1,500 ms
# after they catch their stop signals (the start of main: a signal before
# that ends a program as the signal's default action does), that is while
# the drawing driver and the fonts start beside the engine, while the
# engine and its thread start and the scene loads, and after. Each ends
# within the limit with its own line: mrvview "mrvview: stopped before the
# image was made" and exit 1, the hosts "ended" last and exit 0, with no
# per-run folder left; none is cut ("the run did not end within 10 s").
# A program that stands still after its stop has its threads taken first
# (wait_stop), so that a failure names the wait.
# Usage: start_stop_test.sh MRVVIEW MRVHOST MRVBROWSER MRVSCENE SANITIZED
set -u
view=$1
host=$2
browser=$3
scenes=$4
sanitized=$5
. "$(dirname "$0")/work.sh"
# How long a stop may take to end a program: the driver's start, under way
# when the stop comes, is not cut short (a release build on a busy machine
# takes seconds for it), nor is mrvbrowser's pause of 1.5 s at an
# instance's end.
if [ "$sanitized" = 1 ]; then limit=20; else limit=8; fi
own_user_folders
run_step "the sample" 120 "$scenes" sample sample.mrv >/dev/null || fail "making the sample"
mkdir stoptmp

# catches_int PID: whether process PID catches SIGINT (its SigCgt mask).
catches_int() {
  while IFS= read -r line; do
    case $line in
      SigCgt:*)
        mask=${line#SigCgt:}
        case ${mask#"${mask%?}"} in [2367abefABEF]) return 0 ;; esac
        return 1
        ;;
    esac
  done 2>/dev/null <"/proc/$1/status"
  return 1
}

# stop_at NAME MS: starts program NAME (its output in out.txt and err.txt,
# its input the pipe start.in held open on descriptor 8), sends it SIGINT MS
# ms after it catches it and checks its end; stop_ms is the time from the
# signal to the end.
stop_at() {
  rm -f start.in out.txt err.txt
  mkfifo start.in
  # (A script starts background commands with SIGINT ignored: env gives
  # the program its default back, as a terminal does.)
  case $1 in
    mrvview)
      TMPDIR="$work/stoptmp" env --default-signal=INT "$view" --frames 100000 --size 64x48 --out start.png \
        sample.mrv <start.in >out.txt 2>err.txt &
      ;;
    mrvhost) TMPDIR="$work/stoptmp" env --default-signal=INT "$host" --offscreen <start.in >out.txt 2>err.txt & ;;
    mrvbrowser) TMPDIR="$work/stoptmp" env --default-signal=INT "$browser" --offscreen <start.in >out.txt 2>err.txt & ;;
  esac
  pid=$!
  exec 8>start.in
  for i in $(seq 6000); do catches_int "$pid" && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.005; done
  catches_int "$pid" || { kill "$pid" 2>/dev/null; fail "$1 never caught SIGINT: $(cat out.txt err.txt)"; }
  [ "$2" -gt 0 ] && sleep "$(($2 / 1000)).$(printf %03d $(($2 % 1000)))"
  start=$(date +%s%N)
  kill -s INT "$pid"
  code=0
  wait_stop "SIGINT $2 ms into the start of $1" "$limit" "$pid" || code=$?
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  exec 8>&-
  if [ "$1" = mrvview ]; then
    [ "$code" -eq 1 ] && [ "$(cat err.txt)" = "mrvview: stopped before the image was made" ] ||
      fail "SIGINT $2 ms into the start of mrvview: exit $code: $(cat err.txt)"
    [ ! -e start.png ] || fail "SIGINT $2 ms into the start of mrvview left an image"
  else
    [ "$code" -eq 0 ] && [ "$(tail -n 1 out.txt)" = "ended" ] && [ ! -s err.txt ] ||
      fail "SIGINT $2 ms into the start of $1: exit $code: $(cat out.txt err.txt)"
  fi
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIGINT $2 ms into the start of $1 left its per-run folder"
}

for program in mrvview mrvhost mrvbrowser; do
  slowest=0
  for ms in 0 100 200 300 400 500 600 700 800 900 1000 1100 1200 1300 1400 1500; do
    stop_at "$program" "$ms"
    [ "$stop_ms" -gt "$slowest" ] && slowest=$stop_ms
  done
  echo "ok: SIGINT 0 to 1,500 ms into its start ends $program in order, at most $slowest ms after it came"
done
echo "start stop: all checks passed"
