#!/bin/sh
# What a page fetches cannot grow the scene without end or stay behind:
# levels of detail that name their own file, or each other's, settle after
# one round, and a download with a hidden name goes with the run's folder.
# Everything runs as a page through mrvbrowser, offscreen; the counts are
# taken once the page was told the scene or the level arrived.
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
} | run_step "writing the scenes" 60 "$browser" --offscreen >make.txt 2>&1 || fail "writing the scenes: $(cat make.txt)"
for name in self.mrv a.mrv b.mrv; do
  cp "$HOME/Desktop/$name" . || fail "no $name: $(cat make.txt)"
done

# A page run fed line by line, so that it can wait for what the page was
# told: page_start OUT starts mrvbrowser writing to OUT, page LINE... sends
# lines, page_wait N PATTERN waits (up to a minute) until N lines of OUT
# match, page_end quits and waits (up to a minute) for the end. mrvbrowser runs each line
# as it arrives, however many come together.
page_start() {
  out=$1
  rm -f page.in
  mkfifo page.in
  "$browser" --offscreen <page.in >"$out" 2>&1 &
  pid=$!
  exec 8>page.in
}
page() { to_host "page $out" "$pid" "$out" 8 printf '%s\n' "$@"; }
page_wait() {
  tries=0
  while [ "$(grep -c "$2" "$out")" -lt "$1" ]; do
    tries=$((tries + 1))
    [ $tries -le 600 ] && kill -0 "$pid" 2>/dev/null || { page ":quit"; exec 8>&-; wait_step "page $out" 60 "$pid"; fail "no $2 in: $(cat "$out")"; }
    sleep 0.1
  done
}
page_end() {
  page ":quit"
  exec 8>&-
  wait_step "page $out" 60 "$pid" || fail "$out: exit $?: $(cat "$out")"
}
# Loads NAME and, once the page was told LINE, counts its nodes twice a
# second apart: both counts must be COUNT.
settle() {
  page_start "$1.txt"
  page "EventManager().SetEventEnabled(1,1)" "EventManager().SetEventEnabled(11,1)" "Viewer().LoadScene('$1')"
  page_wait 1 "$2"
  page ":wait 1000" "GetNodeCount()" ":wait 1000" "GetNodeCount()"
  page_wait 2 "^result "
  page_end
  [ "$(grep '^result ' "$1.txt" | tr '\n' ' ')" = "result $3 result $3 " ] || fail "$1: not $3 nodes: $(cat "$1.txt")"
}
# The scene's own file is never hung under it: no level is merged.
settle self.mrv "^OnSceneLoad('self.mrv');$" 3
[ "$(grep -c '^OnLODMerge' self.mrv.txt)" -eq 0 ] || fail "self.mrv merged itself: $(cat self.mrv.txt)"
echo "ok: a level of detail naming its own scene settles"
# a's level b is merged once; b's level naming a, which it lies in, is not.
settle a.mrv "^OnLODMerge('(b)[0-9]*',[0-9]*,'b');$" 6
[ "$(grep -c '^OnLODMerge' a.mrv.txt)" -eq 1 ] || fail "a.mrv: not one merge: $(cat a.mrv.txt)"
echo "ok: levels of detail naming each other settle"

# A download whose name starts with '.' goes with the run's folder.
cp a.mrv .x.mrv
TMPDIR=$work/runs
mkdir -p "$TMPDIR"
page_start hidden.txt
page "EventManager().SetEventEnabled(13,1)" "Downloader().Enqueue('.x.mrv')"
page_wait 1 "^OnFileDownloadComplete('.x.mrv',0);$"
[ -n "$(find "$work/runs" -mindepth 3 -name '.x.mrv')" ] || fail "no hidden download in the run's folder: $(find "$work/runs")"
page_end
[ -z "$(find "$work/runs" -mindepth 2 -name 'MRV*')" ] || fail "the run's folder stays: $(find "$work/runs")"
echo "ok: a hidden download leaves no per-run folder"
echo "mrvbrowser content: all checks passed"
