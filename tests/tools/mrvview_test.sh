#!/bin/sh
# mrvview draws the sample scene into an image of the window's size and
# refuses damaged scenes and bad command lines without writing anything.
# Usage: mrvview_test.sh MRVVIEW MRVSCENE [MRVPEER MRVHOST]
set -u
view=$1
scene=$2
peer=${3:-}
host=${4:-}
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"
cd "$work" || fail "no work folder"

run_step "writing the sample" 60 "$scene" sample "$work/sample.mrv" >/dev/null || fail "writing the sample"
run_step "the sample as a PNG" 120 "$view" --out "$work/x.png" "$work/sample.mrv" >"$work/out.txt" 2>"$work/err.txt" || fail "exit $?: $(cat "$work/err.txt")"
grep -q "^mrvview: wrote $work/x.png (640 x 480), 30 frames in [0-9]* ms$" "$work/out.txt" || fail "output: $(cat "$work/out.txt")"
[ "$(head -c 8 "$work/x.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "x.png is no PNG"
echo "ok: the sample is drawn into a 640 x 480 PNG"

# The same view as a BMP (24-bit, bottom-up rows of 1920 bytes after a
# 54-byte header): the view's background colour in the corners, the lit
# box in the centre.
run_step "writing x.bmp" 120 "$view" --out "$work/x.bmp" "$work/sample.mrv" >/dev/null 2>&1 || fail "writing x.bmp"
pixel() {
  od -An -tu1 -j $((54 + (479 - $2) * 1920 + 3 * $1)) -N3 "$work/x.bmp" | tr -s ' ' | sed 's/^ //'
}
for corner in "0 0" "639 0" "0 479" "639 479"; do
  # shellcheck disable=SC2086
  [ "$(pixel $corner)" = "76 58 43" ] || fail "corner $corner is $(pixel $corner), not the background 2B3A4C"
done
lit=0
for spot in "300 240" "320 220" "340 240" "320 260"; do
  # shellcheck disable=SC2086
  set -- $(pixel $spot)
  [ $(($1 + $2 + $3)) -gt 180 ] && lit=1
done
[ "$lit" -eq 1 ] || fail "the box in the centre is not lit"
echo "ok: the background in the corners, the lit box in the centre"

run_step "a smaller window" 120 "$view" --size 320x200 --frames 2 --step 10 "$work/sample.mrv" >"$work/out2.txt" 2>&1 || fail "small view: $(cat "$work/out2.txt")"
grep -q "^mrvview: wrote sample.png (320 x 200), 2 frames in" "$work/out2.txt" || fail "default name: $(cat "$work/out2.txt")"
[ -f "$work/sample.png" ] || fail "no sample.png"
echo "ok: the default image name and a smaller window"

# The tower's levels lie beside the scene, in another folder than the
# current one: without a "baseurl" the scene's folder is the page's, so the
# near level loads and merges.
mkdir -p "$work/site"
run_step "writing the sample into site/" 60 "$scene" sample "$work/site/s.mrv" >/dev/null || fail "writing the sample into site/"
run_step "site view" 120 "$view" --frames 5 --out "$work/site.png" site/s.mrv >"$work/out5.txt" 2>&1 || fail "site view: $(cat "$work/out5.txt")"
grep -qx "OnFileDownloadComplete('tower-near.mrv',0);" "$work/out5.txt" || fail "near level: $(cat "$work/out5.txt")"
grep -q "^OnLODMerge('(tower-near)[0-9]*',[0-9]*,'tower-near');$" "$work/out5.txt" || fail "no merge: $(cat "$work/out5.txt")"
# A page folder elsewhere does not hold them.
mkdir -p "$work/elsewhere"
run_step "other base" 120 "$view" --frames 5 --out "$work/site.png" "baseurl=file://$work/elsewhere/" site/s.mrv >"$work/out6.txt" 2>&1 || fail "other base"
grep -qx "OnFileDownloadComplete('tower-near.mrv',-1);" "$work/out6.txt" || fail "other base: $(cat "$work/out6.txt")"
echo "ok: the levels beside the scene load against the scene's folder"

# A slow server: every file it serves comes 2 s after it was asked for,
# long after the frames could have been drawn. The frames after the first
# and the image wait for the near level: with 1 frame and with 3, the
# picture is the one drawn from the folder with the levels at hand, whether
# the levels or the scene itself come from a server, at once or late.
if [ -n "$peer" ]; then
  # serve NAME HOLD: a server of site/ holding each answer HOLD ms, its
  # input the pipe $work/NAME.in, which the caller opens next; its URL in
  # $served once it listens.
  serve() {
    mkfifo "$work/$1.in"
    run_step "the $1 server" 300 "$peer" files "$work/site" --hold "$2" <"$work/$1.in" >"$work/$1.txt" 2>&1 &
  }
  listening() {
    i=0
    while ! grep -q "^listening" "$work/$1.txt" 2>/dev/null; do
      i=$((i + 1))
      [ $i -gt 100 ] && fail "the $1 server: $(cat "$work/$1.txt")"
      sleep 0.1
    done
    served="http://127.0.0.1:$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' "$work/$1.txt")"
  }
  serve fast 0
  exec 7>"$work/fast.in"
  listening fast
  fast=$served
  serve slow 2000
  exec 8>"$work/slow.in"
  listening slow
  slow=$served
  for frames in 1 3; do
    for row in "folder site/s.mrv" "slow-levels baseurl=$slow/ site/s.mrv" "fast-scene $fast/s.mrv" "slow-scene $slow/s.mrv"; do
      # shellcheck disable=SC2086
      set -- $row
      name=$1
      shift
      run_step "$frames frames, $name" 120 "$view" --frames "$frames" --out "$work/$name.png" "$@" >"$work/$name.txt" 2>&1 ||
        fail "$frames frames, $name: $(cat "$work/$name.txt")"
      grep -q "^OnLODMerge('(tower-near)[0-9]*',[0-9]*,'tower-near');$" "$work/$name.txt" ||
        fail "$frames frames, $name: the near level did not merge: $(cat "$work/$name.txt")"
    done
    for name in slow-levels fast-scene slow-scene; do
      cmp -s "$work/folder.png" "$work/$name.png" || fail "$frames frames: $name drew another picture than the folder"
    done
  done
  echo "ok: the frames and the image wait for the levels a slow server sends"
  # A scene whose install asks for content: the sample and three nodes that
  # hold its near level as their content, made by a page. The first frame
  # waits for the content as every later frame does, so the picture at 1
  # frame is the one at 3, from the folder and from a server, at once or
  # late.
  mkdir -p "$work/maker/Desktop"
  host_start "$work/made.txt" env -C "$work/site" HOME="$work/maker" XDG_CONFIG_HOME="$work/maker" \
    XDG_DESKTOP_DIR="$work/maker/Desktop" "$host" --offscreen
  host_send "making the content scene" "Viewer().LoadScene('s.mrv')"
  host_awaits "making the content scene: the sample's load" "^(OnSceneLoad|OnError)\('s.mrv'"
  host_send "making the content scene" "CreateNode('c1')" "Node('c1').SetLocalPosition(-2,0,-1)" \
    "Node('c1').SetExternalResourcePath('tower-near.mrv')" "CreateNode('c2')" "Node('c2').SetLocalPosition(3,0,1)" \
    "Node('c2').SetExternalResourcePath('tower-near.mrv')" "CreateNode('c3')" "Node('c3').SetLocalPosition(4,0,-2)" \
    "Node('c3').SetExternalResourcePath('tower-near.mrv')" "Viewer().SaveScene('<DESKTOP>content.mrv')" ":quit"
  host_end "making the content scene" || fail "making the content scene: $(cat "$work/made.txt")"
  mv "$work/maker/Desktop/content.mrv" "$work/site/content.mrv" || fail "no content scene: $(cat "$work/made.txt")"
  for frames in 3 1; do
    for row in "content-folder site/content.mrv" "content-fast $fast/content.mrv" "content-slow $slow/content.mrv"; do
      # shellcheck disable=SC2086
      set -- $row
      name=$1-$frames
      run_step "$frames frames, $1" 120 "$view" --frames "$frames" --out "$work/$name.png" "$2" >"$work/$name.txt" 2>&1 ||
        fail "$frames frames, $1: $(cat "$work/$name.txt")"
      [ "$(grep -c "^OnExternalResourceMerge('(tower-near)[0-9]*',[0-9]*,'tower-near');$" "$work/$name.txt")" -eq 3 ] ||
        fail "$frames frames, $1: not three merges of the content: $(cat "$work/$name.txt")"
      cmp -s "$work/content-folder-3.png" "$work/$name.png" ||
        fail "$frames frames, $1: another picture than 3 frames from the folder"
    done
  done
  echo "ok: the first frame waits for the content the install asked for, from the folder and from a server"
  # The page's background colour reaches a scene from a server as it
  # reaches one from the folder.
  for row in "folder-colour site/s.mrv" "fast-colour $fast/s.mrv"; do
    # shellcheck disable=SC2086
    set -- $row
    run_step "$1" 120 "$view" --frames 1 --out "$work/$1.png" backcolor=#336699 "$2" >"$work/$1.txt" 2>&1 ||
      fail "$1: $(cat "$work/$1.txt")"
  done
  cmp -s "$work/folder-colour.png" "$work/fast-colour.png" || fail "a scene from a server drew another background"
  cmp -s "$work/folder.png" "$work/folder-colour.png" && fail "the page's background colour was not drawn"
  echo "ok: the page's background colour reaches a scene from a server"
  # SIGINT while the frames wait for the slow level: the run ends in order
  # at once, without an image.
  asked=$(grep -c "^request GET /tower-near.mrv$" "$work/slow.txt")
  env --default-signal=INT "$view" --frames 3 --out "$work/waited.png" "baseurl=$slow/" site/s.mrv >"$work/waited.txt" 2>&1 &
  pid=$!
  for i in $(seq 300); do
    [ "$(grep -c "^request GET /tower-near.mrv$" "$work/slow.txt")" -gt "$asked" ] && break
    sleep 0.1
  done
  kill -INT "$pid"
  start=$(date +%s%N)
  code=0
  wait_stop "SIGINT while the frames wait for a level" 120 "$pid" || code=$?
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  [ "$code" -eq 1 ] && [ "$(tail -n 1 "$work/waited.txt")" = "mrvview: stopped before the image was made" ] &&
    [ ! -e "$work/waited.png" ] || fail "SIGINT while the frames wait: exit $code: $(cat "$work/waited.txt")"
  exec 7>&- 8>&-
  wait
  echo "ok: SIGINT while the frames wait for a level ends the run in order, in $stop_ms ms"
fi

head -c 300 "$work/sample.mrv" >"$work/cut.mrv"
if run_step "a cut scene" 120 "$view" --out "$work/cut.png" "$work/cut.mrv" >"$work/out3.txt" 2>"$work/err3.txt"; then fail "a cut scene was drawn"; fi
[ "$(wc -l <"$work/err3.txt")" -eq 1 ] || fail "not one line: $(cat "$work/err3.txt")"
[ ! -e "$work/cut.png" ] || fail "a cut scene left an image"
echo "ok: a cut scene fails with one line and writes nothing"
long="$work/$(printf 'n%.0s' $(seq 300)).mrv"
if run_step "a name too long" 120 "$view" --out "$work/long.png" "$long" >"$work/out3.txt" 2>"$work/err3.txt"; then fail "a name too long was drawn"; fi
[ "$(cat "$work/err3.txt")" = "mrvview: $long cannot be read: the name is too long" ] || fail "a name too long: $(cat "$work/err3.txt")"

# A scene URL that cannot be fetched: the page hears of the failed download
# and load, nothing is written and the exit code is 1.
if run_step "an unreachable URL" 120 "$view" --out "$work/web.png" "http://127.0.0.1:1/a.mrv" >"$work/out4.txt" 2>"$work/err4.txt"; then
  fail "an unreachable URL was drawn"
else
  [ $? -eq 1 ] || fail "unreachable URL exit code"
fi
grep -qx "OnFileDownloadComplete('a.mrv',-1);" "$work/out4.txt" || fail "no failed download: $(cat "$work/out4.txt")"
grep -qx "OnError('a.mrv',-1);" "$work/out4.txt" || fail "no failed load: $(cat "$work/out4.txt")"
[ "$(cat "$work/err4.txt")" = "mrvview: http://127.0.0.1:1/a.mrv could not be downloaded: No connection to the server could be made" ] ||
  fail "unreachable URL message: $(cat "$work/err4.txt")"
[ ! -e "$work/web.png" ] || fail "an unreachable URL left an image"
echo "ok: an unreachable URL fails with the page events of a failed load"

# A folder whose name a URL cannot hold as it is: the default page URL
# percent-encodes it, so the scene beside the page still loads.
odd="$work/a#b%20c d"
mkdir -p "$odd" && run_step "writing the sample into $odd" 60 "$scene" sample "$odd/s.mrv" >/dev/null || fail "writing the sample into $odd"
run_step "odd folder" 120 "$view" --frames 2 --out "$work/odd.png" "$odd/s.mrv" >"$work/odd.txt" 2>&1 || fail "odd folder: $(cat "$work/odd.txt")"
grep -qxF "OnFileDownloadComplete('tower-near.mrv',0);" "$work/odd.txt" || fail "odd folder: $(cat "$work/odd.txt")"
echo "ok: the levels beside a scene in a folder named with '#', '%' and a space"

for args in "" "--size 0x5 $work/sample.mrv" "--size 10x10x $work/sample.mrv" "--size 10x10y10 $work/sample.mrv" \
  "--size 8193x10 $work/sample.mrv" "--frames x $work/sample.mrv" "--bogus $work/sample.mrv"; do
  # shellcheck disable=SC2086
  if run_step "usage $args" 60 "$view" $args >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit code: $args"; fi
done
# Image requests the writer or the snapshot rule refuses fail before
# anything is drawn, with one line naming why, and write nothing.
refused() {
  code=$1 message=$2
  shift 2
  run_step "refused $*" 120 "$view" "$@" >"$work/outr.txt" 2>"$work/errr.txt"
  got=$?
  [ "$got" -eq "$code" ] || fail "$*: exit $got, not $code"
  [ "$(cat "$work/errr.txt")" = "$message" ] || fail "$*: $(cat "$work/errr.txt")"
}
refused 2 "mrvview: x.txt is not an image file name (.png, .jpg, .jpeg, .bmp)" --out x.txt "$work/sample.mrv"
refused 2 "mrvview: x.gif is not an image file name (.png, .jpg, .jpeg, .bmp)" --out x.gif "$work/sample.mrv"
refused 1 "mrvview: level 5 needs 16384 tiles; at most 1024" --size 256x256 --level 5 --out r.png "$work/sample.mrv"
refused 1 "mrvview: level 3 needs an 8704 x 6400 image; at most 8192 pixels a side" \
  --size 1100x800 --level 3 --out r.png "$work/sample.mrv"
refused 1 "mrvview: a 3 x 3 view is too small for level 0; at least 4 x 4" --size 3x3 --out r.png "$work/sample.mrv"
[ ! -e x.txt ] && [ ! -e x.gif ] && [ ! -e r.png ] || fail "a refused request wrote a file"
# A scene may have any name, an image's too: the image over the scene file
# (also by another spelling of its path) would lose the scene.
cp "$work/sample.mrv" "$work/scene.png"
refused 2 "mrvview: --out $work/scene.png would write over the scene $work/scene.png" \
  --frames 1 --out "$work/scene.png" "$work/scene.png"
refused 2 "mrvview: --out $work/./scene.png would write over the scene $work/scene.png" \
  --frames 1 --out "$work/./scene.png" "$work/scene.png"
cmp -s "$work/sample.mrv" "$work/scene.png" || fail "the image was written over the scene"
run_step "writing x.jpeg" 120 "$view" --frames 1 --out "$work/x.jpeg" "$work/sample.mrv" >/dev/null 2>&1 || fail "writing x.jpeg"
[ "$(head -c 3 "$work/x.jpeg" | od -An -tx1 | tr -d ' \n')" = "ffd8ff" ] || fail "x.jpeg is no JPEG"
echo "ok: refused image requests fail before drawing and write nothing; .jpeg writes a JPEG"

# A server that answers 404: the reason names the status.
if [ -n "$peer" ]; then
  mkfifo "$work/peer.in"
  mkdir "$work/up"
  run_step "peer answering 404" 120 "$peer" upload "$work/up" --status 404 <"$work/peer.in" >"$work/peer.txt" 2>&1 &
  exec 9>"$work/peer.in"
  i=0
  while ! grep -q "^listening" "$work/peer.txt" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "peer: $(cat "$work/peer.txt")"
    sleep 0.1
  done
  port=$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' "$work/peer.txt")
  if run_step "a missing URL" 120 "$view" --out "$work/404.png" "http://127.0.0.1:$port/a.mrv" >"$work/out7.txt" 2>"$work/err7.txt"; then
    fail "a missing URL was drawn"
  else
    [ $? -eq 1 ] || fail "missing URL exit code"
  fi
  exec 9>&-
  wait
  [ "$(wc -l <"$work/err7.txt")" -eq 1 ] || fail "404: not one line: $(cat "$work/err7.txt")"
  grep -q "^mrvview: http://127.0.0.1:$port/a.mrv could not be downloaded: .*HTTP error 404$" "$work/err7.txt" ||
    fail "404 message: $(cat "$work/err7.txt")"
  grep -qx "OnFileDownloadComplete('a.mrv',-1);" "$work/out7.txt" || fail "404: no failed download: $(cat "$work/out7.txt")"
  echo "ok: a missing URL names the HTTP status"

  # A server that answers every request with an empty 200: the download
  # succeeds, the scene cannot be read, and the message says so.
  run_step "peer answering empty" 120 "$peer" upload "$work/up" <"$work/peer.in" >"$work/peer2.txt" 2>&1 &
  exec 9>"$work/peer.in"
  i=0
  while ! grep -q "^listening" "$work/peer2.txt" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "peer: $(cat "$work/peer2.txt")"
    sleep 0.1
  done
  port=$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' "$work/peer2.txt")
  code=0
  run_step "an empty scene" 120 "$view" --out "$work/empty.png" "http://127.0.0.1:$port/a.mrv" >"$work/out8.txt" 2>"$work/err8.txt" || code=$?
  exec 9>&-
  wait
  [ "$code" -eq 1 ] || fail "empty scene: exit $code"
  [ "$(cat "$work/err8.txt")" = "mrvview: http://127.0.0.1:$port/a.mrv downloaded, but is not a scene file or is damaged" ] ||
    fail "empty scene message: $(cat "$work/err8.txt")"
  grep -qx "OnFileDownloadComplete('a.mrv',0);" "$work/out8.txt" || fail "empty scene: $(cat "$work/out8.txt")"
  [ ! -e "$work/empty.png" ] || fail "an empty scene left an image"
  echo "ok: a downloaded scene that cannot be read says so"
fi
# No per-run folder (TMPDIR names a folder that cannot be made): it fails
# before drawing, naming TMPDIR, and touches no file, also none of the
# image's name in the current folder.
mkdir -p "$work/out"
printf 'the user'"'"'s own x.png' >"$work/x.png"
cp "$work/x.png" "$work/x-copy.png"
code=0
run_step "no temporary folder" 60 env TMPDIR=/nonexistent/t "$view" --out out/x.png "$work/sample.mrv" >"$work/outt.txt" 2>"$work/errt.txt" || code=$?
[ "$code" -eq 1 ] || fail "no temporary folder: exit $code"
[ "$(cat "$work/errt.txt")" = "mrvview: no temporary folder (TMPDIR /nonexistent/t: the per-run folder cannot be made there)" ] ||
  fail "no temporary folder: $(cat "$work/errt.txt")"
cmp -s "$work/x.png" "$work/x-copy.png" && [ ! -e "$work/out/x.png" ] || fail "no temporary folder: files were touched"
echo "ok: without a per-run folder it fails before drawing and touches nothing"
# TMPDIR unset and /tmp read-only (in a mount namespace of its own): the
# line names /tmp, and no TMPDIR.
if unshare -rm sh -c 'mount -o bind,ro /tmp /tmp' 2>/dev/null; then
  code=0
  run_step "no temporary folder in /tmp" 60 env -u TMPDIR unshare -rm \
    sh -c "mount -o bind,ro /tmp /tmp && exec '$view' --out '$work/out/x.png' '$work/sample.mrv'" \
    >"$work/outt.txt" 2>"$work/errt.txt" || code=$?
  [ "$code" -eq 1 ] || fail "no temporary folder in /tmp: exit $code: $(cat "$work/errt.txt")"
  [ "$(cat "$work/errt.txt")" = "mrvview: no temporary folder (the per-run folder cannot be made in /tmp)" ] ||
    fail "no temporary folder in /tmp: $(cat "$work/errt.txt")"
  echo "ok: without TMPDIR and a writable /tmp it says so, naming /tmp"
else
  echo "skipped: no temporary folder in /tmp: the kernel makes no user and mount namespace here"
fi

# "--" ends the options: a scene whose name holds '=' is drawn.
cp "$work/sample.mrv" "$work/k=v.mrv"
run_step "-- k=v.mrv" 120 "$view" --frames 1 --size 64x48 --out "$work/kv.png" -- k=v.mrv >"$work/outk.txt" 2>&1 || fail "-- k=v.mrv: $(cat "$work/outk.txt")"
grep -q "^mrvview: wrote $work/kv.png (64 x 48), 1 frames in" "$work/outk.txt" || fail "-- k=v.mrv: $(cat "$work/outk.txt")"
echo "ok: after -- a name holding '=' is the scene"

# SIGINT while it draws: it ends in order without an image, its per-run
# folder gone.
mkdir -p "$work/stoptmp"
# (A script starts background commands with SIGINT ignored; env gives the
# program SIGINT's default back, as a terminal's Ctrl-C finds it.)
TMPDIR="$work/stoptmp" env --default-signal=INT "$view" --frames 100000 --size 64x48 --out "$work/stop.png" "$work/sample.mrv" \
  >"$work/outs.txt" 2>"$work/errs.txt" &
pid=$!
for i in $(seq 300); do grep -q "^OnSceneLoad" "$work/outs.txt" && break; sleep 0.1; done
[ -n "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || { kill "$pid"; fail "no per-run folder"; }
kill -INT "$pid"
code=0
wait_stop "SIGINT while it draws" 120 "$pid" || code=$?
[ "$code" -eq 1 ] && [ "$(cat "$work/errs.txt")" = "mrvview: stopped before the image was made" ] ||
  fail "stopped view: exit $code: $(cat "$work/errs.txt")"
[ -z "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] && [ ! -e "$work/stop.png" ] ||
  fail "SIGINT left the per-run folder or an image"
echo "ok: SIGINT ends the view in order without an image"

# SIGINT once the last frame is drawn, while the large image is drawn in
# its tiles: it ends in order, exit 1, the old image byte for byte, no
# hidden work file beside it, the per-run folder gone.
printf 'the user'"'"'s own image' >"$work/kept.png"
cp "$work/kept.png" "$work/kept-copy.png"
TMPDIR="$work/stoptmp" env --default-signal=INT "$view" --timing --frames 1 --size 1024x768 --level 2 \
  --out "$work/kept.png" "$work/sample.mrv" >"$work/outi.txt" 2>"$work/erri.txt" &
pid=$!
for i in $(seq 3000); do grep -q "^mrvview: first frame" "$work/outi.txt" && break; sleep 0.01; done
grep -q "^mrvview: first frame" "$work/outi.txt" || { kill "$pid"; fail "no frame drawn: $(cat "$work/outi.txt")"; }
kill -INT "$pid"
code=0
wait_stop "SIGINT while the image is drawn" 120 "$pid" || code=$?
[ "$code" -eq 1 ] && [ "$(cat "$work/erri.txt")" = "mrvview: stopped before the image was made" ] ||
  fail "stopped image: exit $code: $(cat "$work/erri.txt")"
cmp -s "$work/kept.png" "$work/kept-copy.png" || fail "the stopped image changed the old one"
[ -z "$(ls -A "$work" | grep '^\.kept\.png')" ] || fail "the stopped image left a work file"
[ -z "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIGINT left the per-run folder"
echo "ok: SIGINT while the image is drawn leaves the old image as it was"

# Started as nohup starts it (SIGHUP ignored, and SIGINT, as for any
# background job of a script): a hang-up and Ctrl-C during the frames are
# ignored, the image is written.
nohup "$view" --timing --frames 50 --size 64x48 --out "$work/nohup.png" "$work/sample.mrv" \
  >"$work/outn.txt" 2>"$work/errn.txt" &
pid=$!
for i in $(seq 3000); do grep -q "^mrvview: first frame" "$work/outn.txt" && break; sleep 0.01; done
kill -HUP "$pid"
kill -INT "$pid"
code=0
wait_step "nohup view" 120 "$pid" || code=$?
[ "$code" -eq 0 ] && grep -q "^mrvview: wrote $work/nohup.png (64 x 48), 50 frames" "$work/outn.txt" ||
  fail "nohup view: exit $code: $(cat "$work/errn.txt" "$work/outn.txt")"
echo "ok: under nohup a hang-up and Ctrl-C are ignored and the image is written"

# --timing: one line for the first frame, its time counted from the
# process's start, ahead of the summary.
run_step "--timing run" 120 "$view" --timing --frames 3 --out "$work/t.png" "$work/sample.mrv" >"$work/out.txt" 2>/dev/null || fail "--timing run"
[ "$(grep -c "^mrvview: first frame [0-9][0-9]* ms after start$" "$work/out.txt")" -eq 1 ] ||
  fail "--timing output: $(cat "$work/out.txt")"
sed -n '/first frame/,$p' "$work/out.txt" | grep -q "^mrvview: wrote " || fail "--timing: the summary is not after the first frame"
echo "ok: --timing prints the first frame's time once, before the summary"

echo "mrvview: all checks passed"
