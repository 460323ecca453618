#!/bin/sh
# A stop does not wait out a load: mrvview, mrvhost and mrvbrowser, each
# loading a 60 x 60 grid of rooms with doors (a load of seconds in a
# release build), end within a few seconds of SIGINT, SIGTERM, SIGHUP (a
# closed terminal), ":quit" or ":destroy", before the load could end: no
# image, no load event. The hosts are stopped once their page was told the
# grid was downloaded, so that the stop comes during the load. One of two
# mrvbrowser instances destroyed while it loads holds the other's answers
# no longer.
# Usage: load_stop_test.sh BIG_CONTENT MRVVIEW MRVHOST MRVBROWSER
set -u
maker=$1
view=$2
host=$3
browser=$4
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_stop.sh"
# How long a stop may take to end a program, start-up and tear-down of a
# sanitized build on a busy machine included; a release build takes well
# under a second.
limit=20
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
unset DISPLAY
cd "$work" || fail "no work folder"
run_step "making the 60 x 60 grid" 120 "$maker" grid grid60.mrv 60 1 || fail "making the 60 x 60 grid"

# mrvview loads the grid itself before it draws: a stop signal once its
# per-run folder is there and the load under way ends it without an image.
for how in INT TERM HUP; do
  mkdir -p stoptmp
  TMPDIR="$work/stoptmp" env --default-signal=INT "$view" --frames 1 --size 64x48 --out grid.png grid60.mrv \
    >view.txt 2>&1 &
  pid=$!
  for i in $(seq 300); do [ -n "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] && break; sleep 0.1; done
  sleep 1
  start=$(date +%s%N)
  kill -s "$how" "$pid"
  code=0
  wait_step "SIG$how ends mrvview while it loads the grid" "$limit" "$pid" || code=$?
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  [ "$code" -eq 1 ] || fail "SIG$how: mrvview exit $code: $(cat view.txt)"
  [ "$(cat view.txt)" = "mrvview: stopped before the image was made" ] || fail "SIG$how: mrvview said: $(cat view.txt)"
  [ ! -e grid.png ] || fail "SIG$how: mrvview left an image"
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIG$how left mrvview's per-run folder"
  echo "ok: SIG$how ends mrvview $stop_ms ms after it came, while it loads the grid, without an image"
done

stop_during_load host INT "$limit" grid60.mrv "$host" --offscreen
stop_during_load host TERM "$limit" grid60.mrv "$host" --offscreen
stop_during_load host :quit "$limit" grid60.mrv "$host" --offscreen
stop_during_load browser INT "$limit" grid60.mrv "$browser" --offscreen
stop_during_load browser :quit "$limit" grid60.mrv "$browser" --offscreen

# Two mrvbrowser instances: the first, loading the grid, is destroyed; the
# second answers at once and the first never tells of the grid.
rm -f two.in
mkfifo two.in
TMPDIR="$work/stoptmp" "$browser" --offscreen id=a --embed id=b <two.in >two.txt 2>&1 &
pid=$!
exec 8>two.in
for i in $(seq 600); do grep -qx "@2 ready" two.txt && break; sleep 0.1; done
grep -qx "@2 ready" two.txt || { kill "$pid"; fail "two instances: $(cat two.txt)"; }
printf '%s\n' "EventManager().SetEventEnabled(1,1)" "EventManager().SetEventEnabled(13,1)" \
  "Viewer().LoadScene('grid60.mrv')" >&8
for i in $(seq 600); do grep -qx "OnFileDownloadComplete('grid60.mrv',0);" two.txt && break; sleep 0.1; done
grep -qx "OnFileDownloadComplete('grid60.mrv',0);" two.txt || { kill "$pid"; fail "two instances: no download: $(cat two.txt)"; }
sleep 0.3
start=$(date +%s%N)
printf '%s\n' ":destroy" "@2 GetNodeCount()" >&8
for i in $(seq $((limit * 10))); do grep -q "^@2 result " two.txt && break; sleep 0.1; done
answer_ms=$((($(date +%s%N) - start) / 1000000))
grep -q "^@2 result " two.txt || { kill "$pid"; fail "the second instance did not answer within $limit s: $(cat two.txt)"; }
printf '%s\n' ":quit" >&8
exec 8>&-
code=0
wait_step "mrvbrowser with one instance destroyed" "$limit" "$pid" || code=$?
[ $code -eq 0 ] && [ "$(tail -n 1 two.txt)" = "ended" ] || fail "two instances: exit $code: $(cat two.txt)"
! grep -q "^OnSceneLoad(" two.txt || fail "the destroyed instance told of its load: $(cat two.txt)"
echo "ok: :destroy of the loading instance; the other answered $answer_ms ms later"
echo "load stop: all checks passed"
