#!/bin/sh
# mrvpeer and mrvhost together: page commands save a snapshot into the
# per-run temporary folder and upload it to "mrvpeer upload"; a page that
# joins "mrvpeer world --bot bob" hears of bob, also after a client that
# reads nothing met a flood of moves.
# Usage: mrvpeer_test.sh MRVPEER MRVHOST MRVSCENE WORLD_CLIENT
set -u
peer=$1
host=$2
scene=$3
client=$4
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"
cd "$work" || fail "no work folder"
# The peers and the idle client end when their input closes; each has a
# time limit of its own, which bounds this wait.
trap 'exec 3>&- 6>&- 7>&- 8>&- 9>&-; wait; rm -rf "$work"' EXIT
mkdir build received && run_step "sample" 60 "$scene" sample build/sample.mrv >/dev/null || fail "writing the sample"

# Bad command lines are refused.
for args in "" "bogus" "upload" "upload received --status 42" "world --port x" "world --bot a-b" \
  "slow" "slow fast" "slow body --every x" "slow body --stall-after -1" "world --every 5"; do
  # shellcheck disable=SC2086
  if run_step "usage $args" 60 "$peer" $args </dev/null >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit code: $args"; fi
done
echo "ok: bad command lines are refused"
long=$(printf 'n%.0s' $(seq 300))
run_step "upload into a name too long" 60 "$peer" upload "$long" </dev/null >out.txt 2>&1
code=$?
[ $code -eq 1 ] || fail "upload into a name too long: exit $code"
grep -qx "mrvpeer: $long is no folder" out.txt || fail "upload into a name too long: $(cat out.txt)"
echo "ok: a folder name too long is no folder"

# wait_for FILE PATTERN [SECONDS]: waits until FILE holds a line matching
# PATTERN (up to SECONDS, 10).
wait_for() {
  i=0
  while ! grep -q "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt $((${3:-10} * 10)) ] && return 1
    sleep 0.1
  done
}

mkfifo upload.in world.in
run_step "upload peer" 240 "$peer" upload received <upload.in >upload.txt 2>&1 &
exec 8>upload.in
wait_for upload.txt "^listening 127.0.0.1:[0-9]*$" || fail "upload peer: $(cat upload.txt)"
uport=$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' upload.txt)
run_step "world peer" 240 "$peer" world --bot bob <world.in >world.txt 2>&1 &
exec 9>world.in
wait_for world.txt "^listening 127.0.0.1:[0-9]*$" || fail "world peer: $(cat world.txt)"
wport=$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' world.txt)
echo "ok: both peers listen"

# A second server on a port in use is refused.
for args in "world" "upload received" "slow silent"; do
  # shellcheck disable=SC2086
  run_step "$args on a busy port" 60 "$peer" $args --port "$wport" </dev/null >busy.txt 2>&1
  code=$?
  [ $code -eq 1 ] || fail "$args on a busy port: exit $code: $(cat busy.txt)"
  grep -qx "mrvpeer: port $wport is in use" busy.txt || fail "$args on a busy port: $(cat busy.txt)"
done
echo "ok: a busy port is refused"

# The slow greeting trickles and records the client's hang-up.
mkfifo slow.in
run_step "slow peer" 240 "$peer" slow greeting --every 20 <slow.in >slow.txt 2>&1 &
exec 7>slow.in
wait_for slow.txt "^listening 127.0.0.1:[0-9]*$" || fail "slow peer: $(cat slow.txt)"
sport=$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' slow.txt)
host_start slowout.txt "$host" --offscreen id=s
host_send "the slow greeting" "Viewer().LoadScene('build/sample.mrv')"
host_awaits "the slow greeting: the scene's load" "^OnSceneLoad\('sample.mrv'\);$"
host_send "the slow greeting" "NetClient().SetPlayerName('s')" "Node(0).LinkToNetClient()" \
  "NetClient().ConnectToServer('127.0.0.1',$sport)" ":wait 300" "NetClient().DisconnectFromServer()" ":wait 300"
host_end "the slow greeting"
wait_for slow.txt "^closed 1 after [0-9]* ms$" || fail "the slow peer saw no hang-up: $(cat slow.txt slowout.txt)"
grep -qx "open 1" slow.txt || fail "the slow peer saw no connection: $(cat slow.txt)"
exec 7>&-
echo "ok: the slow peer trickles and sees the hang-up"

# A client that reads nothing is dropped once the moves of another fill
# what it would not take; the world goes on for the others.
mkfifo idle.in
run_step "idle client" 240 "$client" "$wport" idle <idle.in >idle.txt 2>&1 &
exec 6>idle.in
wait_for idle.txt "^connected$" || fail "the idle client: $(cat idle.txt)"
run_step "a flood of moves" 120 "$client" "$wport" flood 100000 >flood.txt 2>&1 || fail "the world stalled: $(cat flood.txt)"
wait_for world.txt "^error client [0-9]* takes nothing: dropped$" || fail "the idle client was not dropped"
# The flooding client waited for the world to close: every move arrived.
[ "$(grep -c "^block PlayerMove flood$" world.txt)" -eq 100000 ] || fail "the flood's moves did not all arrive"
exec 6>&-
echo "ok: a client that reads nothing is dropped"

host_start out.txt "$host" --offscreen id=a
host_send "upload and world" "Viewer().LoadScene('build/sample.mrv')"
host_awaits "upload and world: the scene's load" "^OnSceneLoad\('sample.mrv'\);$"
host_send "upload and world" "Renderer().SaveImage('<TEMPDIR>shot.png',0,0.1)" \
  "Uploader().SetUploadUrl('http://127.0.0.1:$uport/up')" \
  "Uploader().SetFileName('shot.png')" "Uploader().SetParameter('scene','sample')" \
  "Uploader().Upload()"
# The peer prints a request's lines at once, once its parts are stored.
wait_for upload.txt "^request POST /up$" || fail "no upload reached the peer: $(cat out.txt upload.txt)"
host_send "upload and world" "NetClient().SetPlayerName('me')" "Node(0).LinkToNetClient()" \
  "NetClient().ConnectToServer('127.0.0.1',$wport)"
host_awaits "upload and world: bob's creation" "^OnPlayerCreate\('Playerbob1','bob'\);$"
# The page's own description may reach the world after the world told it of bob.
wait_for world.txt "^block NewPlayerDescription me$" || fail "the page did not join the world: $(cat out.txt world.txt)"
host_send "upload and world" "NetClient().DisconnectFromServer()" ":wait 300"
code=0
host_end "upload and world" || code=$?
[ $code -eq 0 ] || fail "mrvhost exit $code: $(cat out.txt)"

grep -q "^error compile failed" out.txt && fail "a page command did not compile: $(cat out.txt)"
if true; then
  grep -qx "part mrv_upload shot.png application/x-mrv [1-9][0-9]*" upload.txt || fail "no snapshot part: $(cat upload.txt)"
  grep -qx "field scene=sample" upload.txt || fail "no field: $(cat upload.txt)"
  grep -qx "authorization no" upload.txt || fail "credentials sent: $(cat upload.txt)"
  [ -s received/shot.png ] || fail "the snapshot was not stored"
  echo "ok: the snapshot went up as mrv_upload with application/x-mrv"
fi
# A part whose file name is longer than a file system takes is stored
# under the name's last 200 characters (curl posts it; skipped without).
if command -v curl >/dev/null 2>&1; then
  printf 'x' >part.txt
  curl -s -m 20 -F "file=@part.txt;filename=${long}.txt" "http://127.0.0.1:$uport/long" >/dev/null ||
    fail "posting a part with a long name: curl exit $?"
  wait_for upload.txt "^part file ${long}.txt " || fail "the part with a long name: $(cat upload.txt)"
  stored=$(printf 'n%.0s' $(seq 196)).txt
  [ "$(cat "received/$stored" 2>/dev/null)" = x ] || fail "the part with a long name was not stored: $(ls received)"
  echo "ok: a part with a long file name is stored under its end"
else
  echo "skip: no curl, the part with a long name is left out"
fi
grep -qxF "OnPlayerCreate('Playerbob1','bob');" out.txt || fail "bob was not created: $(cat out.txt)"
echo "ok: joining the world creates bob"

# Numbers past six digits cross a world whole: alice's page stands at
# (1234567, -2.5, 0.00001), then moves to (2500000, -2.5, 3000000000), and
# bob's page shows her there, not at 0.
mkfifo numbers.in alice.in
run_step "the world of numbers" 240 "$peer" world <numbers.in >numbers.txt 2>&1 &
exec 7>numbers.in
wait_for numbers.txt "^listening 127.0.0.1:[0-9]*$" || fail "the world of numbers: $(cat numbers.txt)"
nport=$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' numbers.txt)
run_step "alice's page" 240 "$host" --offscreen id=alice <alice.in >alice.txt 2>&1 &
alice=$!
exec 3>alice.in
to_alice() { to_host "alice's page" "$alice" alice.txt 3 printf '%s\n' "$@"; }
host_start bob.txt "$host" --offscreen id=bob
host_send "bob's page" "Viewer().LoadScene('build/sample.mrv')"
to_alice "Viewer().LoadScene('build/sample.mrv')"
host_awaits "bob's page: the scene's load" "^OnSceneLoad\('sample.mrv'\);$"
host_send "bob's page" "NetClient().SetPlayerName('bob')" "Node(0).LinkToNetClient()" \
  "NetClient().ConnectToServer('127.0.0.1',$nport)"
wait_for numbers.txt "^block NewPlayerDescription bob$" || fail "bob did not join: $(cat numbers.txt bob.txt)"
wait_for alice.txt "^OnSceneLoad('sample.mrv');$" 120 || fail "alice's page did not load the scene: $(cat alice.txt)"
to_alice "Node(0).SetWorldPosition(1234567,-2.5,0.00001)" "NetClient().SetPlayerName('alice')" \
  "Node(0).LinkToNetClient()" "NetClient().ConnectToServer('127.0.0.1',$nport)"
host_awaits "bob's page: alice joins" "^OnPlayerCreate\('Playeralice1','alice'\);$"
# alice_on_bob: where bob's page has alice's node, in $at ("X Y Z" as the
# page writes numbers: six digits).
alice_on_bob() {
  answered=$(grep -c "^result" bob.txt)
  host_send "bob's page" "Node('Playeralice1').GetWorldPositionX()" "Node('Playeralice1').GetWorldPositionY()" \
    "Node('Playeralice1').GetWorldPositionZ()"
  i=0
  while [ "$(grep -c "^result" bob.txt)" -lt $((answered + 3)) ]; do
    i=$((i + 1))
    [ $i -gt 1200 ] && fail "bob's page did not answer: $(cat bob.txt)"
    kill -0 "$host_pid" 2>/dev/null || fail "bob's page ended: $(cat bob.txt)"
    sleep 0.05
  done
  at=$(grep "^result" bob.txt | sed -n "$((answered + 1)),$((answered + 3))s/^result //p" | tr '\n' ' ')
  at=${at% }
}
alice_on_bob
[ "$at" = "1.23457e+06 -2.5 1e-05" ] || fail "alice joined at ($at) on bob's page: $(cat numbers.txt)"
to_alice "Node(0).SetWorldPosition(2500000,-2.5,3000000000.0)"
wait_for numbers.txt "^block PlayerMove alice$" || fail "alice's move did not reach the world: $(cat numbers.txt alice.txt)"
# The move reaches bob's page after the world: his copy leaves where she
# joined within 10 s.
for i in $(seq 100); do
  alice_on_bob
  [ "$at" != "1.23457e+06 -2.5 1e-05" ] && break
  sleep 0.1
done
[ "$at" = "2.5e+06 -2.5 3e+09" ] || fail "alice moved to ($at) on bob's page: $(cat numbers.txt)"
host_end "bob's page" || fail "bob's page: exit $?: $(cat bob.txt)"
exec 3>&-
wait_step "alice's page" 120 "$alice" || fail "alice's page: exit $?: $(cat alice.txt)"
exec 7>&-
echo "ok: numbers past six digits cross the world whole"
echo "mrvpeer: all checks passed"
