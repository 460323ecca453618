#!/bin/sh
# What a page fetches cannot grow the scene without end or stay behind:
# levels of detail that name their own file, or each other's, settle after
# one round, and a download with a hidden name goes with the run's folder.
# Everything runs as a page through mrvbrowser, offscreen.
# Usage: mrvbrowser_content_test.sh MRVBROWSER
set -u
browser=$1
. "$(dirname "$0")/work.sh"
mkdir -p "$work/home/Desktop" "$work/config" "$work/data" "$work/cache" "$work/tmp" "$work/site"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TMPDIR
unset DISPLAY
cd "$work/site" || fail "no site folder"

# A scene NAME of a camera and a level of detail at the same place, whose
# one range names LEVEL, saved by a page to the desktop.
scene_naming() {
  printf "%s\n" "Viewer().ClearScene()" "CreateCamera('eye')" "CreateLOD('tower')" \
    "LOD('tower').CreateLODRangeInfo(1)" "LOD('tower').LODRangeInfo(0).SetURL('$2')" \
    "LOD('tower').LODRangeInfo(0).SetMaxValue(100)" "Viewer().SaveScene('<DESKTOP>$1')"
}
{
  scene_naming self.mrv self.mrv
  scene_naming a.mrv b.mrv
  scene_naming b.mrv a.mrv
  echo ":quit"
} | "$browser" --offscreen >make.txt 2>&1 || fail "writing the scenes: $(cat make.txt)"
for name in self.mrv a.mrv b.mrv; do
  cp "$HOME/Desktop/$name" . || fail "no $name: $(cat make.txt)"
done

# Loads NAME, lets its levels arrive, then counts the nodes twice a while
# apart; the counts and the merges go to NAME.txt.
settle() {
  printf "%s\n" "EventManager().SetEventEnabled(11,1)" "Viewer().LoadScene('$1')" ":wait 1500" "GetNodeCount()" \
    ":wait 1000" "GetNodeCount()" ":quit" | "$browser" --offscreen >"$1.txt" 2>&1 || fail "$1: $(cat "$1.txt")"
  counts=$(grep '^result ' "$1.txt" | tr '\n' ' ')
  set -- $counts
  [ $# -eq 4 ] && [ "$2" = "$4" ] || fail "the nodes still change: $counts"
}
# The scene's own file is never hung under it: no level is merged.
settle self.mrv
[ "$(grep -c '^OnLODMerge' self.mrv.txt)" -eq 0 ] || fail "self.mrv merged itself: $(cat self.mrv.txt)"
grep -qx "result 3" self.mrv.txt || fail "self.mrv is not its own three nodes: $(cat self.mrv.txt)"
echo "ok: a level of detail naming its own scene settles"
# a's level b is merged once; b's level naming a, which it lies in, is not.
settle a.mrv
[ "$(grep -c '^OnLODMerge' a.mrv.txt)" -eq 1 ] || fail "a.mrv: not one merge: $(cat a.mrv.txt)"
grep -q "^OnLODMerge('(b)[0-9]*',[0-9]*,'b');$" a.mrv.txt || fail "a.mrv: b not merged: $(cat a.mrv.txt)"
grep -qx "result 6" a.mrv.txt || fail "a.mrv is not its nodes and b's: $(cat a.mrv.txt)"
echo "ok: levels of detail naming each other settle"

# A download whose name starts with '.' goes with the run's folder.
cp a.mrv .x.mrv
mkdir -p "$work/runs"
printf "%s\n" "EventManager().SetEventEnabled(13,1)" "Downloader().Enqueue('.x.mrv')" ":wait 1000" ":quit" |
  TMPDIR="$work/runs" "$browser" --offscreen >hidden.txt 2>&1 || fail "hidden download: $(cat hidden.txt)"
grep -qx "OnFileDownloadComplete('.x.mrv',0);" hidden.txt || fail "no hidden download: $(cat hidden.txt)"
[ -z "$(find "$work/runs" -mindepth 2 -name 'MRV*')" ] || fail "the run's folder stays: $(find "$work/runs")"
echo "ok: a hidden download leaves no per-run folder"
echo "mrvbrowser content: all checks passed"
