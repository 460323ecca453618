#!/bin/sh
# mrvcontainer registers the control library, runs a page with it from
# standard input and unregisters it, in private HOME and XDG folders;
# snapshots are read back with png_pixel. The run on an X display needs
# xvfb-run (skipped without).
# Usage: mrvcontainer_test.sh MRVCONTAINER PNG_PIXEL MRVSCENE
set -u
container=$1
pixel_tool=$2
scene=$3
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"
pixel() { run_step "reading $1" 60 "$pixel_tool" "$@"; }
mkdir -p "$work/home" "$work/config" "$work/data" "$work/tmp" "$work/cache"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TMPDIR
unset DISPLAY
cd "$work" || fail "no work folder"

for args in "--bogus" "--register --unregister" "--library" "=5" "name"; do
  # shellcheck disable=SC2086
  if run_step "usage $args" 60 "$container" $args </dev/null >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit code: $args"; fi
done
echo "ok: bad command lines are refused"

run_step "unregistered run" 120 "$container" --offscreen </dev/null >out.txt 2>&1 && fail "ran without registration"
grep -qx "failed MV2011.MRVCtrl is not registered" out.txt || fail "unregistered run: $(cat out.txt)"

run_step "register" 60 "$container" --register >out.txt 2>&1 || fail "register: $(cat out.txt)"
reg=$work/config/marevo/registry/hkcu.reg
grep -q "MV2011.MRVCtrl.1" "$reg" || fail "no ProgID in the registry"
grep -qi "InprocServer32" "$reg" || fail "no InprocServer32 in the registry"
echo "ok: registered"

# A folder whose name a URL cannot hold as it is: the default page URL
# percent-encodes it, so the scene beside the page still loads.
odd="$work/a#b%20c d"
mkdir -p "$odd" && run_step "sample in the odd folder" 60 "$scene" sample "$odd/s.mrv" >/dev/null || fail "writing the sample into $odd"
cp "$odd/s.mrv" "$work/scene-copy.mrv"
host_start odd.txt env -C "$odd" "$container" --offscreen
host_send "odd folder" "EventManager().SetEventEnabled(1,1)" "EventManager().SetEventEnabled(15,1)" "Viewer().LoadScene('s.mrv')"
host_awaits "odd folder: the scene's load" "^(OnSceneLoad|OnError)\\('s.mrv'"
host_send "odd folder" ":snapshot s.mrv" ":quit"
host_end "odd folder" || fail "odd folder: $(cat odd.txt)"
grep -qxF "OnSceneLoad('s.mrv');" odd.txt || fail "odd folder: $(cat odd.txt)"
echo "ok: a page in a folder named with '#', '%' and a space"
# A snapshot over the scene shown is refused, and the scene stays.
grep -qxF "error cannot write s.mrv" odd.txt || fail "snapshot over the scene: $(cat odd.txt)"
cmp -s "$work/scene-copy.mrv" "$odd/s.mrv" || fail "the snapshot changed the scene"
echo "ok: a snapshot over the scene shown is refused"

# Lines that arrive together are each answered while the input stays open.
answers_lines_at_once container "GetRealtimeAntialias()" "^result " "$container" --offscreen

# SIGINT while it runs: it ends in order ("ended"), the engine's per-run
# folder gone.
. "$(dirname "$0")/host_stop.sh"
sigint_ends_host container "$container" --offscreen

printf "SetRealtimeAntialias(0)\nGetRealtimeAntialias()\nNoSuchFunction(\n:get version\n:quit\n" |
  run_step "page and container commands" 120 "$container" --offscreen "mrv_id=it's" >out.txt 2>err.txt
code=$?
[ $code -eq 0 ] || fail "exit $code: $(cat out.txt err.txt)"
[ "$(head -n 1 out.txt)" = "ready" ] || fail "ready is not first: $(cat out.txt)"
for line in "OnInitialize('it\\'s');" "result 0" "error no result" "version 1.0.1.6" "ended"; do
  grep -qxF "$line" out.txt || fail "no line $line in: $(cat out.txt)"
done
echo "ok: page commands, results and container commands"

# A library named without a folder is the file of that name in the working
# folder, as any other file named on the command line.
cp "$(dirname "$container")/MV2011.so" "$work/my control.so" || fail "cannot copy the control library"
printf ":quit\n" | run_step "bare library name" 120 "$container" --offscreen --library "my control.so" >out.txt 2>err.txt ||
  fail "bare library name: $(cat out.txt err.txt)"
grep -qx "ready" out.txt || fail "bare library name: $(cat out.txt err.txt)"
echo "ok: a library named without a folder is found in the working folder"

# The snapshot is the engine window's image: the page's background colour
# fills it, at the size the container gave.
printf ":wait 300\n:snapshot big.png\n:size 200 100\n:wait 300\n:snapshot small.png\n:snapshot\n:snapshot none/x.png\n:size 50 50 1\n:wait 1 x\n:quit\n" |
  run_step "offscreen snapshots" 120 "$container" --offscreen backColor=#FF0000 width=320 height=240 >out.txt 2>err.txt
code=$?
[ $code -eq 0 ] || fail "snapshot run exit $code: $(cat out.txt err.txt)"
for line in "ready" "error cannot read: :snapshot" "error cannot write none/x.png: No such file or directory" \
  "error cannot read: :size 50 50 1" "error cannot read: :wait 1 x" "ended"; do
  grep -qxF "$line" out.txt || fail "no line $line in: $(cat out.txt)"
done
[ "$(pixel big.png 160 120)" = "320 240 ff0000" ] || fail "big.png: $(pixel big.png 160 120 2>&1)"
[ "$(pixel small.png 100 50)" = "200 100 ff0000" ] || fail "small.png: $(pixel small.png 100 50 2>&1)"
echo "ok: offscreen snapshots show the background at the control's size"

if command -v xvfb-run >/dev/null 2>&1; then
  # On a display the control's windows are embedded in the host window.
  printf "GetRealtimeAntialias()\n:wait 300\n:snapshot x.png\n:size 200 100\n:wait 300\n:snapshot xs.png\n:quit\n" |
    run_step "control on X" 120 xvfb-run -a -n 170 -s "-screen 0 1280x1024x24 -noreset" "$container" backColor=#00FF00 width=320 height=240 >outx.txt 2>errx.txt
  code=$?
  [ $code -eq 0 ] || fail "X11 run exit $code: $(cat outx.txt errx.txt)"
  [ "$(head -n 1 outx.txt)" = "ready" ] || fail "X11 run: ready is not first: $(cat outx.txt)"
  for line in "result 1" "ended"; do
    grep -qxF "$line" outx.txt || fail "X11 run: no line $line in: $(cat outx.txt)"
  done
  grep -q "offscreen" errx.txt && fail "X11 run fell back to offscreen: $(cat errx.txt)"
  [ "$(pixel x.png 160 120)" = "320 240 00ff00" ] || fail "x.png: $(pixel x.png 160 120 2>&1)"
  [ "$(pixel xs.png 100 50)" = "200 100 00ff00" ] || fail "xs.png: $(pixel xs.png 100 50 2>&1)"
  echo "ok: the same control shown on an X display"
else
  echo "skip: no xvfb-run, the run on an X display is left out"
fi

run_step "unregister" 60 "$container" --unregister >out.txt 2>&1 || fail "unregister: $(cat out.txt)"
grep -q "MV2011.MRVCtrl" "$reg" && fail "the ProgID stays registered"
run_step "run after unregistering" 120 "$container" --offscreen </dev/null >out.txt 2>&1 && fail "ran after unregistering"
echo "ok: unregistered"
echo "mrvcontainer: all checks passed"
