#!/bin/sh
# mrvhost page commands that use the viewer's services: scene data filled
# and read back, a page event renamed, a cursor entry set and a snapshot
# saved to the desktop (a temporary one: HOME points into the work folder).
# Usage: mrvhost_services_test.sh MRVHOST
set -u
host=$1
. "$(dirname "$0")/work.sh"
cd "$work" || fail "no work folder"
mkdir -p home/Desktop config tmp cache data
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data"

cat >commands.txt <<'LINES'
SceneData().CreateString(2)
SceneData().SetStringAtIndex(1,'hello')
SceneData().GetStringAtIndex(1)
SceneData().GetStringCount()
EventManager().SetEventName(7,'Hover')
EventManager().GetEventName(7)
CursorIconHandler().SetCursorIcon(0,'None','Hand')
CursorIconHandler().GetCursorIcon(0,'None')
Renderer().SaveImage('snap.png',0,0.1)
Renderer().SaveImage('../escape.png',0,0.1)
:wait 300
LINES
run_step "service commands" 60 "$host" --offscreen --events=none id=s <commands.txt >out.txt 2>err.txt
code=$?
[ $code -eq 0 ] || fail "exit $code: $(cat out.txt err.txt)"
grep -v '^cursor ' out.txt >results.txt
printf "ready\nOnInitialize('s');\nresult \nresult \nresult hello\nresult 2\nresult \nresult Hover\nresult \nresult Hand\nresult \nresult \nended\n" >want.txt
cmp -s want.txt results.txt || fail "printed: $(cat out.txt)"
[ "$(head -c 8 home/Desktop/snap.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG on the desktop"
[ -e home/escape.png ] && fail "a snapshot left the desktop"
echo "mrvhost services: all checks passed"
