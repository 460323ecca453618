#!/bin/sh
# mrvbrowser loads the plug-in library, embeds instances with page
# parameters and drives them from standard input.
browser="$1"
fail() { echo "FAILED: $*"; exit 1; }
dir=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$dir"' EXIT
cd "$dir" || fail "cannot enter $dir"

for args in "--bogus" "--minor" "--minor 300" "=x" "--library"; do
  if "$browser" $args </dev/null >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit code: $args"; fi
done
if "$browser" --library "$dir/none.so" </dev/null >/dev/null 2>err.txt; then fail "a missing library was loaded"; fi
grep -q "cannot load" err.txt || fail "no message for a missing library: $(cat err.txt)"
# The test's HOME and XDG folders hold no installed plug-in.
if "$browser" --registered </dev/null >/dev/null 2>err.txt; then fail "ran without a registered plug-in"; fi
grep -q "no registered plug-in" err.txt || fail "no message without a registered plug-in: $(cat err.txt)"
echo "ok: bad command lines and libraries are refused"

printf "GetRealtimeAntialias()\n@2 GetRealtimeAntialias()\n@2 :destroy\n@2 GetRealtimeAntialias()\n@9 X()\n:quit\n" |
  "$browser" --offscreen --stream id=a src=scene.mrv --embed id=b >out.txt 2>err.txt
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
    xvfb-run -a -n 140 -s "-screen 0 1280x1024x24 -noreset" "$browser" --stream id=a src=scene.mrv --embed id=b >outx.txt 2>errx.txt
  code=$?
  [ $code -eq 0 ] || fail "X11 run exit $code: $(cat outx.txt errx.txt)"
  diff out.txt outx.txt || fail "the X11 run answers otherwise"
  echo "ok: the same run on an X display"
fi

printf ":quit\n" | "$browser" --minor 7 --stream id=a >out7.txt 2>&1
grep -q "stream destroyed" out7.txt && fail "a browser of minor version 7 was asked to destroy a stream"
grep -qx "ended" out7.txt || fail "minor 7 run did not end: $(cat out7.txt)"
echo "ok: a browser of minor version 7 gets no stream call"
echo "mrvbrowser: all checks passed"
