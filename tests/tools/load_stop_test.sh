#!/bin/sh
# A stop does not wait out a load: mrvview, mrvhost and mrvbrowser, each
# loading a 60 x 60 grid of rooms with doors (a load of seconds in a
# release build), end within a few seconds of SIGINT, SIGTERM, SIGHUP (a
# closed terminal), ":quit" or ":destroy", before the load could end: no
# image, no load event. The hosts are stopped once their page was told the
# grid was downloaded, so that the stop comes during the load. One of two
# mrvbrowser instances destroyed while it loads holds the other's answers
# no longer.
# Nor does a stop wait out an image decode: the three programs, stopped
# while they decode the 12,000 x 12,000 image of a scene file, or one a
# page loads into a bitmap with LoadBitmap, end the same way; so does a
# mrvbrowser instance destroyed while it decodes a 14,000 x 14,000
# LoadBitmap, and the other instance answers at once. In release builds
# these run on one core shared with three busy processes, where such a
# decode takes several seconds.
# Usage: load_stop_test.sh BIG_CONTENT MRVVIEW MRVHOST MRVBROWSER MRVSCENE SANITIZED
set -u
maker=$1
view=$2
host=$3
browser=$4
scenes=$5
sanitized=$6
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_stop.sh"
# How long a stop may take to end a program, tear-down included: a
# sanitized build on a busy machine takes seconds, a release build well
# under one.
if [ "$sanitized" = 1 ]; then limit=20; else limit=3; fi
own_user_folders
run_step "making the 60 x 60 grid" 120 "$maker" grid grid60.mrv 60 1 || fail "making the 60 x 60 grid"

# mrvview loads the grid itself before it draws: a stop signal once its
# per-run folder is there and the load under way ends it without an image.
# stop_view HOW WHILE OUT: sends SIGHOW to mrvview ($pid, its output in
# view.txt), which must end within the limit with its stop line and exit 1,
# leaving neither OUT nor its per-run folder.
stop_view() {
  start=$(date +%s%N)
  kill -s "$1" "$pid"
  code=0
  wait_stop "SIG$1 ends mrvview while it $2" "$limit" "$pid" || code=$?
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  [ "$code" -eq 1 ] || fail "SIG$1: mrvview exit $code: $(cat view.txt)"
  [ "$(cat view.txt)" = "mrvview: stopped before the image was made" ] || fail "SIG$1: mrvview said: $(cat view.txt)"
  [ ! -e "$3" ] || fail "SIG$1: mrvview left an image"
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIG$1 left mrvview's per-run folder"
  echo "ok: SIG$1 ends mrvview $stop_ms ms after it came, while it $2, without an image"
}

for how in INT TERM HUP; do
  mkdir -p stoptmp
  TMPDIR="$work/stoptmp" env --default-signal=INT "$view" --frames 1 --size 64x48 --out grid.png grid60.mrv \
    >view.txt 2>&1 &
  pid=$!
  for i in $(seq 300); do [ -n "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] && break; sleep 0.1; done
  sleep 1
  stop_view "$how" "loads the grid" grid.png
done

stop_during_load host INT "$limit" grid60.mrv "$host" --offscreen
stop_during_load host TERM "$limit" grid60.mrv "$host" --offscreen
stop_during_load host :quit "$limit" grid60.mrv "$host" --offscreen
stop_during_load browser INT "$limit" grid60.mrv "$browser" --offscreen
stop_during_load browser :quit "$limit" grid60.mrv "$browser" --offscreen

# start_two [PIN...]: mrvbrowser with two instances ($pid), its input the
# pipe two.in held open on descriptor 8 and its output in two.txt, once
# the second is ready.
start_two() {
  rm -f two.in
  mkfifo two.in
  # Emptied first, as stop.txt is (start_ready_host): the wait below reads
  # this browser's "@2 ready", never the last one's.
  : >two.txt
  TMPDIR="$work/stoptmp" "$@" "$browser" --offscreen id=a --embed id=b <two.in >two.txt 2>&1 &
  pid=$!
  exec 8>two.in
  for i in $(seq 1200); do grep -qx "@2 ready" two.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  grep -qx "@2 ready" two.txt || { kill "$pid" 2>/dev/null; fail "two instances: $(cat two.txt)"; }
}

# destroy_first WHILE: destroys the first instance while it WHILE; the
# second must answer within the limit ($answer_ms), and :quit then ends
# the browser in order.
destroy_first() {
  start=$(date +%s%N)
  to_host "two instances, the first destroyed while it $1" "$pid" two.txt 8 printf '%s\n' ":destroy" "@2 GetNodeCount()"
  for i in $(seq $((limit * 50))); do grep -q "^@2 result " two.txt && break; sleep 0.02; done
  answer_ms=$((($(date +%s%N) - start) / 1000000))
  grep -q "^@2 result " two.txt || { kill "$pid"; fail "the second instance did not answer within $limit s of the destroy while the first $1: $(cat two.txt)"; }
  to_host "two instances, the first destroyed while it $1" "$pid" two.txt 8 printf '%s\n' ":quit"
  exec 8>&-
  code=0
  wait_stop "mrvbrowser with one instance destroyed while it $1" "$limit" "$pid" || code=$?
  [ $code -eq 0 ] && [ "$(tail -n 1 two.txt)" = "ended" ] || fail "two instances: exit $code: $(cat two.txt)"
}

# Two mrvbrowser instances: the first, loading the grid, is destroyed; the
# second answers at once and the first never tells of the grid.
start_two
to_host "two instances loading the grid" "$pid" two.txt 8 printf '%s\n' "EventManager().SetEventEnabled(1,1)" \
  "EventManager().SetEventEnabled(13,1)" "Viewer().LoadScene('grid60.mrv')"
for i in $(seq 600); do grep -qx "OnFileDownloadComplete('grid60.mrv',0);" two.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
grep -qx "OnFileDownloadComplete('grid60.mrv',0);" two.txt || { kill "$pid" 2>/dev/null; fail "two instances: no download: $(cat two.txt)"; }
sleep 0.3
destroy_first "loads the grid"
! grep -q "^OnSceneLoad(" two.txt || fail "the destroyed instance told of its load: $(cat two.txt)"
echo "ok: :destroy of the loading instance; the other answered $answer_ms ms later"

# The image rows: the sample with a 12,000 x 12,000 image (432 MB of
# pixels, 140 KB packed), and PNGs of 12,000 and 14,000 pixels a side for
# LoadBitmap. A release build runs them on the last core, shared with
# three busy processes (each ended with the test, or within ten minutes).
mkdir -p stoptmp
run_step "the sample" 120 "$scenes" sample sample.mrv >/dev/null || fail "making the sample"
run_step "the sample's image" 120 "$maker" image sample.mrv image.mrv 1 12000 || fail "making the image scene"
run_step "a PNG of 12,000" 120 "$maker" png big.png 12000 || fail "making big.png"
run_step "a PNG of 14,000" 120 "$maker" png bigger.png 14000 || fail "making bigger.png"
pin=""
busy=""
if [ "$sanitized" = 0 ] && command -v taskset >/dev/null 2>&1; then
  core=$(($(nproc) - 1))
  pin="taskset -c $core"
  for i in 1 2 3; do
    taskset -c "$core" timeout 600 sh -c 'while :; do :; done' &
    busy="$busy $!"
  done
  trap 'kill $busy 2>/dev/null; rm -rf "$work"' EXIT
fi

# mrvview decodes the image as it loads the scene: a stop signal once the
# decode has taken 100 MB (more than when it opened the scene, its start
# then behind it) ends it without an image.
for how in INT TERM; do
  TMPDIR="$work/stoptmp" env --default-signal=INT $pin "$view" --frames 1 --size 64x48 --out image.png image.mrv \
    >view.txt 2>&1 &
  pid=$!
  wait_for_growth "$pid" 102400 image.mrv || fail "SIG$how: mrvview decoded no image: $(cat view.txt)"
  stop_view "$how" "decodes the scene's image" image.png
done

embedded="Viewer().LoadScene('image.mrv')"
loadbitmap="Viewer().LoadScene('sample.mrv')
?OnSceneLoad('sample.mrv');
Bitmap('Checker').LoadBitmap('big.png')"
for row in "host INT embedded" "host TERM embedded" "host :quit embedded" "host :quit loadbitmap" \
  "host INT loadbitmap" "browser INT embedded" "browser :quit embedded" "browser TERM loadbitmap"; do
  set -- $row
  case $1 in host) program=$host ;; *) program=$browser ;; esac
  case $3 in embedded) commands=$embedded file=image.mrv ;; *) commands=$loadbitmap file=big.png ;; esac
  stop_during_decode "$1" "$2" "$limit" "$commands" "$file" $pin "$program" --offscreen
  echo "ok: $2 ends the $1 $stop_ms ms after it came, while it decodes the image of $3"
done

# Two mrvbrowser instances: the first, decoding a 14,000 x 14,000
# LoadBitmap, is destroyed; the second answers at once.
start_two $pin
to_host "two instances decoding a LoadBitmap" "$pid" two.txt 8 printf '%s\n' "EventManager().SetEventEnabled(1,1)" \
  "EventManager().SetEventEnabled(15,1)" "Viewer().LoadScene('sample.mrv')"
for i in $(seq 1200); do grep -qx "OnSceneLoad('sample.mrv');" two.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
grep -qx "OnSceneLoad('sample.mrv');" two.txt || { kill "$pid" 2>/dev/null; fail "two instances: no sample: $(cat two.txt)"; }
to_host "two instances decoding a LoadBitmap" "$pid" two.txt 8 printf '%s\n' "Bitmap('Checker').LoadBitmap('bigger.png')"
wait_for_growth "$pid" 102400 bigger.png || { kill "$pid"; fail "two instances: no image decoding: $(cat two.txt)"; }
destroy_first "decodes a LoadBitmap image"
! grep -q "^OnError(" two.txt || fail "the destroyed instance told of an error: $(cat two.txt)"
[ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "the destroyed decode left a per-run folder"
echo "ok: :destroy of the instance decoding a LoadBitmap; the other answered $answer_ms ms later"
echo "load stop: all checks passed"
