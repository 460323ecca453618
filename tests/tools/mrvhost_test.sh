#!/bin/sh
# mrvhost runs a page offscreen: it loads the sample scene by a page
# command, passes a click on to the page and saves the engine window's
# image; bad command lines are refused.
# Usage: mrvhost_test.sh MRVHOST MRVSCENE
set -u
host=$1
scene=$2
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"
cd "$work" || fail "no work folder"
mkdir build && run_step "sample" 60 "$scene" sample build/sample.mrv >/dev/null || fail "writing the sample"

for args in "--bogus" "--events=18" "--events=x" "width=wide" "=5" "name"; do
  # shellcheck disable=SC2086
  if run_step "usage $args" 60 "$host" $args </dev/null >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit code: $args"; fi
done
for args in "width=0" "height=8193" "width=-5"; do
  side=${args%%=*}
  if run_step "size $args" 60 "$host" --offscreen $args </dev/null >out.txt 2>err.txt; then fail "size accepted: $args"; else [ $? -eq 2 ] || fail "size exit code: $args"; fi
  [ "$(cat err.txt)" = "mrvhost: $side must be from 1 to 8192" ] || fail "size message for $args: $(cat err.txt)"
  [ ! -s out.txt ] || fail "size $args wrote: $(cat out.txt)"
done
echo "ok: bad command lines are refused"

host_start out.txt "$host" --offscreen id=a
host_send "sample page" ":snapshot blank.png" "Viewer().LoadScene('build/sample.mrv')"
host_awaits "sample page: the scene's load" "^OnSceneLoad\('sample.mrv'\);$"
host_send "sample page" ":down left 320 240" ":snapshot s.png"
code=0
host_end "sample page" || code=$?
[ $code -eq 0 ] || fail "exit $code: $(cat out.txt)"
for line in "ready" "OnInitialize('a');" "OnSceneLoad('sample.mrv');" "OnMouseKeyPress(1);" "ended"; do
  grep -qxF "$line" out.txt || fail "no line $line in: $(cat out.txt)"
done
[ "$(head -n 1 out.txt)" = "ready" ] || fail "ready is not first: $(cat out.txt)"
[ "$(tail -n 1 out.txt)" = "ended" ] || fail "ended is not last: $(cat out.txt)"
[ "$(head -c 8 s.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "s.png is no PNG"
cmp -s blank.png s.png && fail "the snapshot shows nothing of the scene"
echo "ok: the sample loads, the click reaches the page, the snapshot shows the scene"

# With no temporary folder at all (TMPDIR naming a missing folder; TMPDIR
# unset and /tmp read-only, where a mount namespace can be had) nothing can
# be copied: the sample and the tower's level beside it are read where they
# lie and the scene is shown whole, or the page hears OnError naming the
# level; never the scene without its level and no word. Nothing is written
# beside the page's files.
mkdir own && run_step "sample for no temporary folder" 60 "$scene" sample own/sample.mrv >/dev/null ||
  fail "writing the sample into own"
ls own >own-before.txt
# whole_or_told WHAT PROGRAM [ARGS...] runs the host in own/ on an open
# input, loads the sample, waits for the level's merge or an OnError, then
# asks for the node count and quits.
whole_or_told() {
  what=$1
  shift
  host_start own.txt env -C own "$@"
  host_send "$what" "Viewer().LoadScene('sample.mrv')"
  host_awaits "$what: the level's merge or OnError" "^(OnLODMerge\('\(tower-near\)|OnError\()"
  host_send "$what" "Viewer().GetNodeCount()" ":quit"
  code=0
  host_end "no temporary folder: $what" || code=$?
  [ "$code" -eq 0 ] || fail "$what: exit $code: $(cat own.txt)"
  grep -qxF "OnSceneLoad('sample.mrv');" own.txt || fail "$what: no OnSceneLoad: $(cat own.txt)"
  if grep -qxF "OnError('tower-near.mrv',-1);" own.txt; then
    echo "ok: $what: the level that cannot be had is named"
  else
    grep -qxF "OnLODMerge('(tower-near)1',10,'tower-near');" own.txt && grep -qxF "result 12" own.txt ||
      fail "$what: the scene without its level and no OnError: $(cat own.txt)"
    echo "ok: $what: the level is shown"
  fi
  [ "$(tail -n 1 own.txt)" = "ended" ] || fail "$what: not ended: $(cat own.txt)"
  ls own | cmp -s own-before.txt - || fail "$what: files written beside the page: $(ls own)"
}
# Without a temporary folder a scene that cannot be had (one on the web, no
# one listening there; one above the page's folder, which is there) ends as
# a failed download does: the page hears OnError, then
# OnFileDownloadComplete with -1, which a page waits for to end its
# progress display. Nothing is written beside the page's files.
cp own/sample.mrv above.mrv
what="no temporary folder: scenes that cannot be had"
host_start refused.txt env -C own TMPDIR=/nonexistent/t "$host" --offscreen
host_send "$what" "Viewer().LoadScene('http://127.0.0.1:9/web.mrv')" "Viewer().LoadScene('../above.mrv')"
for name in web.mrv above.mrv; do host_awaits "$what: $name" "^OnFileDownloadComplete\('$name',"; done
host_send "$what" ":quit"
host_end "$what" || fail "scenes that cannot be had: $(cat refused.txt)"
for name in web.mrv above.mrv; do
  error=$(grep -nxF "OnError('$name',-1);" refused.txt | cut -d: -f1)
  complete=$(grep -nxF "OnFileDownloadComplete('$name',-1);" refused.txt | cut -d: -f1)
  [ -n "$error" ] && [ -n "$complete" ] && [ "$error" -lt "$complete" ] ||
    fail "$name: not OnError then OnFileDownloadComplete: $(cat refused.txt)"
done
! grep -q "^OnSceneLoad(" refused.txt || fail "a scene that cannot be had was shown: $(cat refused.txt)"
ls own | cmp -s own-before.txt - || fail "scenes that cannot be had: files written beside the page: $(ls own)"
echo "ok: without a temporary folder a scene that cannot be had ends as a failed download"
whole_or_told "TMPDIR missing" env TMPDIR=/nonexistent/t "$host" --offscreen
# /tmp itself read-only, the work folder (which may lie below it) too: in a
# mount namespace of its own, /tmp bound on itself with all that is mounted
# below it (a user namespace refuses a plain bind of /tmp that would bare
# what those mounts hide), then each of those mounts remounted read-only (a
# remount of /tmp leaves the mounts below it writable); a write tried in
# each must fail, else it says which stays writable and why.
read_only_tmp='set -f
mount --rbind /tmp /tmp || exit 1
for point in /tmp $(sed -n "s|^[^ ]* [^ ]* [^ ]* [^ ]* \(/tmp/[^ ]*\) .*|\1|p" /proc/self/mountinfo | sort -u); do
  point=$(printf %b "$point")
  why=$(mount -o remount,bind,ro "$point" 2>&1)
  if (: >"$point/.mrv-written") 2>/dev/null; then
    rm -f "$point/.mrv-written"
    echo "$point stays writable${why:+: $why}" >&2
    exit 1
  fi
done'
if ! unshare -rm true 2>/dev/null; then
  echo "skipped: /tmp read-only (no mount namespace here)"
elif ! run_step "read-only /tmp" 60 unshare -rm sh -c "$read_only_tmp" >ro.txt 2>&1; then
  echo "skipped: /tmp read-only: $(paste -s -d ' ' ro.txt)"
else
  whole_or_told "/tmp read-only" env -u TMPDIR unshare -rm sh -c "$read_only_tmp"'
exec "$0" --offscreen' "$host"
fi

printf "GetRealtimeAntialias()\nSetRealtimeAntialias(0)\nGetRealtimeAntialias()\nNoSuchFunction()\n:bogus 1\n:snapshot\n:size 320 240 1\n:wait 10 x\n:quit\nGetRealtimeAntialias()\n" |
  run_step "results and host commands" 120 "$host" --offscreen --events=none id=b >out2.txt 2>&1 || fail "second run: $(cat out2.txt)"
# OnInitialize is on unless the page turns it off.
printf "ready\nOnInitialize('b');\nresult 1\nresult \nresult 0\nerror compile failed\nerror cannot read: :bogus 1\nerror cannot read: :snapshot\nerror cannot read: :size 320 240 1\nerror cannot read: :wait 10 x\nended\n" >want2.txt
cmp -s want2.txt out2.txt || fail "second run printed: $(cat out2.txt)"
echo "ok: results, compile errors, unreadable host commands (also with words past their form) and :quit"

printf "NoSuchFunction()\n" | run_step "OnScriptError" 120 "$host" --offscreen --events=14 >out3.txt 2>&1 || fail "third run: $(cat out3.txt)"
grep -q "^OnScriptError('Function not found" out3.txt || fail "no OnScriptError: $(cat out3.txt)"
echo "ok: an enabled OnScriptError reaches the page"
# A folder whose name a URL cannot hold as it is: the default page URL
# percent-encodes it, so the scene beside the page still loads.
odd="$work/a#b%20c d"
mkdir -p "$odd" && run_step "sample in the odd folder" 60 "$scene" sample "$odd/s.mrv" >/dev/null || fail "writing the sample into $odd"
cp "$odd/s.mrv" scene-copy.mrv
host_start odd.txt env -C "$odd" "$host" --offscreen
host_send "odd folder" "Viewer().LoadScene('s.mrv')"
host_awaits "odd folder: the scene's load" "^(OnSceneLoad|OnError)\('s.mrv'"
host_send "odd folder" ":snapshot s.mrv" ":snapshot s.txt" ":snapshot s.jpg" ":snapshot S.PNG" ":quit"
host_end "odd folder" || fail "odd folder: $(cat odd.txt)"
grep -qxF "OnSceneLoad('s.mrv');" odd.txt || fail "odd folder: $(cat odd.txt)"
echo "ok: a folder named with '#', '%' and a space"
# Snapshots over the scene shown and under a name that is not an image's
# are refused; the scene stays.
# The host writes PNG bytes only, so another image name is refused too.
grep -qxF "error cannot write s.mrv" odd.txt && grep -qxF "error cannot write s.txt" odd.txt &&
  grep -qxF "error cannot write s.jpg" odd.txt || fail "refused snapshots: $(cat odd.txt)"
cmp -s scene-copy.mrv "$odd/s.mrv" && [ ! -e "$odd/s.txt" ] && [ ! -e "$odd/s.jpg" ] ||
  fail "a refused snapshot wrote a file"
[ -s "$odd/S.PNG" ] || fail "no snapshot under a PNG name in capitals: $(cat odd.txt)"
echo "ok: snapshots over the scene or under a name that is not a PNG's are refused"

# Lines that arrive together are each answered while the input stays open.
answers_lines_at_once host "GetRealtimeAntialias()" "^result " "$host" --offscreen

# SIGINT while it runs: it ends in order ("ended"), its per-run folder gone.
. "$(dirname "$0")/host_stop.sh"
sigint_ends_host host "$host" --offscreen

echo "mrvhost: all checks passed"
