#!/bin/sh
# A stop that goes on working is never cut, however busy the machine: the
# hosts, showing a grid of rooms (60 x 60 in a release build: a teardown of
# seconds of work), each on one core shared with ten busy processes, end in
# order after SIGINT, SIGTERM or SIGHUP, however long that takes: exit 0,
# "ended" last, no per-run folder left. (The stop deadline cuts only an end
# that stands still.)
# Usage: busy_stop_test.sh BIG_CONTENT MRVHOST MRVBROWSER SANITIZED(0|1)
set -u
maker=$1
host=$2
browser=$3
sanitized=$4
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_stop.sh"
# The sanitizers make the teardown slow enough on their own: a smaller grid
# keeps the row short.
side=60
[ "$sanitized" = 1 ] && side=30
busy_count=10
own_user_folders
run_step "making the grid" 120 "$maker" grid grid.mrv "$side" 1 || fail "making the grid"
# The last core this test may run on.
core=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
[ -n "$core" ] || fail "no core to run on"

# Busy processes on the core, each bounded in time; stopped by pid.
busy=""
start_busy() {
  for i in $(seq "$busy_count"); do
    taskset -c "$core" timeout 300 sh -c 'while :; do :; done' &
    busy="$busy $!"
  done
}
stop_busy() {
  [ -n "$busy" ] && kill $busy 2>/dev/null
  for pid in $busy; do wait "$pid" 2>/dev/null; done
  busy=""
}
trap 'stop_busy; rm -rf "$work"' EXIT

# busy_stop NAME SIGNAL PROGRAM [ARGS...]: the program shows the grid, is
# moved to the busy core and stopped by SIGNAL.
busy_stop() {
  name=$1
  how=$2
  shift 2
  start_ready_host "$name" "$@"
  to_host "SIG$how: $name" "$pid" stop.txt 8 printf '%s\n' "EventManager().SetEventEnabled(1,1)" "Viewer().LoadScene('grid.mrv')" ":wait 200"
  for i in $(seq 3000); do grep -q "^OnSceneLoad('grid.mrv')" stop.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  grep -q "^OnSceneLoad('grid.mrv')" stop.txt || { kill "$pid" 2>/dev/null; fail "$name: the grid was not shown: $(cat stop.txt)"; }
  sleep 0.5
  taskset -a -p -c "$core" "$pid" >/dev/null || { kill "$pid"; fail "$name: cannot move to core $core"; }
  start_busy
  sleep 0.5
  start=$(date +%s%N)
  kill -s "$how" "$pid"
  code=0
  wait_stop "SIG$how ends the $name on a busy core" 600 "$pid" || code=$?
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  stop_busy
  exec 8>&-
  [ $code -eq 0 ] && [ "$(tail -n 1 stop.txt)" = "ended" ] || fail "SIG$how: $name: exit $code: $(cat stop.txt)"
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIG$how left the $name's per-run folder"
  echo "ok: SIG$how ends the $name showing a $side x $side grid in order, $stop_ms ms on a core shared with $busy_count busy processes"
}

busy_stop host INT "$host" --offscreen
for how in INT TERM HUP; do busy_stop browser "$how" "$browser" --offscreen; done
echo "busy stop: all checks passed"
