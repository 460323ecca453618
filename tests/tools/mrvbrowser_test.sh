#!/bin/sh
# mrvbrowser loads the plug-in library, embeds instances with page
# parameters and drives them from standard input; png_pixel reads its
# snapshots; mrvscene writes a scene to load.
browser="$1"
pixel_tool="$2"
scene="$3"
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"
dir=$work
cd "$dir" || fail "cannot enter $dir"
pixel() { run_step "reading $1" 60 "$pixel_tool" "$@"; }

for args in "--bogus" "--minor" "--minor 300" "=x" "--library"; do
  if run_step "usage $args" 60 "$browser" $args </dev/null >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit code: $args"; fi
done
if run_step "missing library" 60 "$browser" --library "$dir/none.so" </dev/null >/dev/null 2>err.txt; then fail "a missing library was loaded"; fi
grep -q "cannot load" err.txt || fail "no message for a missing library: $(cat err.txt)"
# The test's HOME and XDG folders hold no installed plug-in.
if run_step "no registered plug-in" 60 "$browser" --registered </dev/null >/dev/null 2>err.txt; then fail "ran without a registered plug-in"; fi
grep -q "no registered plug-in" err.txt || fail "no message without a registered plug-in: $(cat err.txt)"
echo "ok: bad command lines and libraries are refused"

# A library named without a folder is the file of that name in the working
# folder, as any other file named on the command line.
cp "$(dirname "$browser")/npmv2011.so" "$dir/my plugin.so" || fail "cannot copy the plug-in library"
printf ":quit\n" | run_step "bare library name" 120 "$browser" --offscreen --library "my plugin.so" >out.txt 2>err.txt || fail "bare library name: $(cat out.txt err.txt)"
grep -qx "ready" out.txt || fail "bare library name: $(cat out.txt err.txt)"
echo "ok: a library named without a folder is found in the working folder"

printf "GetRealtimeAntialias()\n@2 GetRealtimeAntialias()\n@2 :destroy\n@2 GetRealtimeAntialias()\n@9 X()\n:quit\n" |
  run_step "two instances" 120 "$browser" --offscreen --stream id=a src=scene.mrv --embed id=b >out.txt 2>err.txt
code=$?
[ $code -eq 0 ] || fail "exit $code: $(cat out.txt err.txt)"
for line in "stream destroyed 0" "ready" "OnInitialize('a');" "@2 ready" "@2 OnInitialize('b');" "@2 error no instance" "ended"; do
  grep -qxF "$line" out.txt || fail "missing \"$line\": $(cat out.txt)"
done
grep -q "^result " out.txt || fail "no command result: $(cat out.txt)"
echo "ok: two instances, the offered stream, commands and the end"

if command -v xvfb-run >/dev/null 2>&1; then
  # On a display each instance gets an X window of its own; the plug-in
  # embeds its window in it and answers as offscreen. Each script that uses
  # xvfb-run searches for a free display from its own number, so scripts run
  # side by side do not pick the same one.
  printf "GetRealtimeAntialias()\n@2 GetRealtimeAntialias()\n@2 :destroy\n@2 GetRealtimeAntialias()\n@9 X()\n:quit\n" |
    run_step "two instances on X" 120 xvfb-run -a -n 140 -s "-screen 0 1280x1024x24 -noreset" "$browser" --stream id=a src=scene.mrv --embed id=b >outx.txt 2>errx.txt
  code=$?
  [ $code -eq 0 ] || fail "X11 run exit $code: $(cat outx.txt errx.txt)"
  diff out.txt outx.txt || fail "the X11 run answers otherwise"
  echo "ok: the same run on an X display"
fi

# The browser's commands, run by "$@" (offscreen or on a display): a
# running instance is resized, snapshot, read, written and focused; a
# failed start (instance 2) shows the background with the error box.
browser_commands() {
  out=$1
  step=$2
  shift 2
  rm -f "$dir/a.png" "$dir/b.png" "$dir/d.png"
  printf '%s\n' ":size 300 200" ":snapshot $dir/a.png" ":get ready" ":set backColor #FF0000" ":get backColor" \
    ":get nosuch" ":set nosuch 5" ":focus" ":bogus" ":wait x" ":size 100 100 1" "@2 :get ready" "@2 :wait 300" \
    "@2 :snapshot $dir/b.png" ":snapshot $dir/none/c.png" "@2 :size 300 200" "@2 :wait 300" \
    "@2 :snapshot $dir/d.png" ":quit" |
    run_step "$step" 120 "$@" id=a --embed mrvtype=roomvis backcolor=#336699 >"$out" 2>&1
  code=$?
  [ $code -eq 0 ] || fail "commands: exit $code: $(cat "$out")"
  for line in "ready True" "backColor #FF0000" "error cannot get nosuch" "error cannot set nosuch" \
    "error cannot read: :bogus" "error cannot read: :wait x" "error cannot read: :size 100 100 1" "@2 ready False" \
    "error cannot write $dir/none/c.png: No such file or directory"; do
    grep -qxF "$line" "$out" || fail "commands: missing \"$line\": $(cat "$out")"
  done
  [ "$(pixel "$dir/a.png")" = "300 200" ] || fail "snapshot after :size: $(pixel "$dir/a.png")"
  for point in "0 0" "639 0" "0 479" "639 479"; do
    [ "$(pixel "$dir/b.png" $point)" = "640 480 336699" ] || fail "failed start at $point: $(pixel "$dir/b.png" $point)"
  done
  [ "$(pixel "$dir/b.png" 320 240)" = "640 480 ffffff" ] || fail "no white box in the middle"
  # Along the middle row the background ends at the box's black frame:
  # left of the box all is background, and its left edge is black there
  # (one read of the image, not one a pixel).
  box=$(pixel "$dir/b.png" --box 336699)
  x=$(echo "$box" | cut -d' ' -f3)
  [ -n "$x" ] && [ "$x" -lt 320 ] || fail "no box left of the middle: $box"
  [ "$(pixel "$dir/b.png" "$x" 240)" = "640 480 000000" ] || fail "no black frame at $x: $(pixel "$dir/b.png" "$x" 240)"
  # Resized, the box is in the middle of the new size.
  for point in "0 0" "299 199"; do
    [ "$(pixel "$dir/d.png" $point)" = "300 200 336699" ] || fail "resized at $point: $(pixel "$dir/d.png" $point)"
  done
  [ "$(pixel "$dir/d.png" 150 100)" = "300 200 ffffff" ] || fail "no white box in the middle after resizing"
}
browser_commands cmd.txt "commands" "$browser" --offscreen
echo "ok: browser commands offscreen, and the failed start's box"
if command -v xvfb-run >/dev/null 2>&1; then
  browser_commands cmdx.txt "commands on X" xvfb-run -a -n 145 -s "-screen 0 1280x1024x24 -noreset" "$browser"
  echo "ok: browser commands on an X display, read back from the X windows"
fi

# A folder whose name a URL cannot hold as it is: the default page URL
# percent-encodes it, so the scene beside the page still loads.
odd="$dir/a#b%20c d"
mkdir -p "$odd" && run_step "sample in the odd folder" 60 "$scene" sample "$odd/s.mrv" >/dev/null || fail "writing the sample into $odd"
cp "$odd/s.mrv" "$dir/scene-copy.mrv"
host_start odd.txt env -C "$odd" "$browser" --offscreen
host_send "odd folder" "EventManager().SetEventEnabled(1,1)" "EventManager().SetEventEnabled(15,1)" "Viewer().LoadScene('s.mrv')"
host_awaits "odd folder: the scene's load" "^(OnSceneLoad|OnError)\\('s.mrv'"
host_send "odd folder" ":snapshot s.mrv" ":quit"
host_end "odd folder" || fail "odd folder: $(cat odd.txt)"
grep -qxF "OnSceneLoad('s.mrv');" odd.txt || fail "odd folder: $(cat odd.txt)"
echo "ok: a page in a folder named with '#', '%' and a space"
# A snapshot over the scene shown is refused, and the scene stays.
grep -qxF "error cannot write s.mrv" odd.txt || fail "snapshot over the scene: $(cat odd.txt)"
cmp -s "$dir/scene-copy.mrv" "$odd/s.mrv" || fail "the snapshot changed the scene"
echo "ok: a snapshot over the scene shown is refused"

# Lines that arrive together are each answered while the input stays open:
# a program driving the browser line by line never waits on it.
answers_lines_at_once browser "GetRealtimeAntialias()" "^result " "$browser" --offscreen id=a

# SIGINT while it runs: it ends in order ("ended"), the engine's per-run
# folder gone.
. "$(dirname "$0")/host_stop.sh"
sigint_ends_host browser "$browser" --offscreen id=a

printf ":quit\n" | run_step "minor version 7" 120 "$browser" --minor 7 --stream id=a >out7.txt 2>&1
grep -q "stream destroyed" out7.txt && fail "a browser of minor version 7 was asked to destroy a stream"
grep -qx "ended" out7.txt || fail "minor 7 run did not end: $(cat out7.txt)"
echo "ok: a browser of minor version 7 gets no stream call"
echo "mrvbrowser: all checks passed"
