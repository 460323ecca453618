#!/bin/sh
# What a write replaces, and why one is refused:
# - the user's own saves (mrvscene resave and sample, mrvplan --save)
#   replace whatever file the user named, a text file or an empty one;
# - a page's save onto a file it may not replace is refused before the
#   save, and the shown scene stays;
# - a writable file in a folder that refuses the work file is refused with
#   the folder named; a replaced file keeps its group (another user, as
#   root through setpriv); a name of 250 and 255 characters is written;
# - a named pipe is named, never waited on.
# The rows that need another user are skipped where this does not run as
# root; exit 77 (CTest's skip code) when all of them were.
# Usage: user_writes_test.sh MRVVIEW MRVHOST MRVSCENE MRVPLAN MRVARCHIVE
set -u
view=$1
host=$2
scene=$3
plan=$4
archive=$5
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"
chmod 755 "$work"
cd "$work" || fail "no work folder"
mkdir -p home/Desktop config data cache tmp site
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
unset DISPLAY
run_step "writing the sample" 60 "$scene" sample site/sample.mrv >/dev/null || fail "writing the sample"
chmod 644 site/sample.mrv
echo "CreatePlanTool('House')" >plan.txt

# No hidden work file may stay in FOLDER.
no_work_file() {
  [ -z "$(ls -A "$1" | grep '^\.')" ] || fail "$2: a work file was left: $(ls -A "$1")"
}

# The user's own saves replace a text file and an empty file of the name.
for kind in text empty; do
  for writer in resave sample plan; do
    rm -f out.mrv
    if [ "$kind" = text ]; then printf 'the user%ss notes\n' "'" >out.mrv; else : >out.mrv; fi
    case $writer in
      resave) run_step "resave onto a $kind file" 60 "$scene" resave site/sample.mrv out.mrv >out.txt 2>&1 ;;
      sample) run_step "sample onto a $kind file" 60 "$scene" sample out.mrv >out.txt 2>&1 ;;
      plan) run_step "plan onto a $kind file" 60 "$plan" build plan.txt --save out.mrv >out.txt 2>&1 ;;
    esac
    code=$?
    [ $code -eq 0 ] || fail "$writer onto a $kind file: exit $code: $(cat out.txt)"
    run_step "$writer onto a $kind file: info" 60 "$scene" info out.mrv >/dev/null 2>&1 || fail "$writer onto a $kind file: out.mrv is no scene"
    no_work_file . "$writer"
    echo "ok: $writer replaces a $kind file the user named"
  done
done

# A page's save onto a Desktop file it may not replace answers -1 before
# the save: the scene keeps its nodes and the next save writes them. A
# Desktop name of 254 characters is saved as well.
printf 'the user%ss notes\n' "'" >home/Desktop/notes.txt
cp home/Desktop/notes.txt notes.kept
long=$(printf '%0250d' 0 | tr 0 b)
host_start page.txt env -C site "$host" --offscreen
host_send "the page's saves" "Viewer().LoadScene('sample.mrv')"
host_awaits "the page's saves: the scene's load" "^(OnSceneLoad|OnError)\('sample.mrv'"
host_send "the page's saves" "GetNodeCount()" "Viewer().SaveScene('<DESKTOP>notes.txt')" "GetNodeCount()" \
  "Viewer().SaveScene('<DESKTOP>$long.mrv')" ":quit"
host_end "the page's saves" || fail "the page run: $(cat page.txt)"
counts=$(grep '^result [0-9]' page.txt | sed 's/^result //' | tr '\n' ' ')
set -- $counts
# The tower's near level may merge in between, which only adds nodes.
[ $# -ge 2 ] && [ "$1" -gt 1 ] && [ "$2" -ge "$1" ] || fail "the refused save emptied the scene: $(cat page.txt)"
cmp -s home/Desktop/notes.txt notes.kept || fail "the page's save changed notes.txt"
[ -f "home/Desktop/$long.mrv" ] || fail "no Desktop file of 254 characters: $(cat page.txt)"
run_step "info of the page's next save" 60 "$scene" info "home/Desktop/$long.mrv" >info.txt 2>&1 || fail "the page's next save is no scene: $(cat info.txt)"
grep -q '^    "Box"' info.txt || fail "the page's next save is empty: $(cat info.txt)"
no_work_file home/Desktop "the page's saves"
echo "ok: a page's refused save keeps its nodes ($1, then $2), and a 254-character name is saved"

# A snapshot under a name of 250 and of 255 characters.
for size in 250 255; do
  name=$(printf "%0$((size - 4))d" 0 | tr 0 a).png
  printf ':snapshot %s\n:quit\n' "$work/$name" | run_step "a $size-character snapshot name" 120 "$host" --offscreen >snap.txt 2>&1 || fail "snapshot: $(cat snap.txt)"
  ! grep -q '^error' snap.txt && [ -s "$name" ] || fail "a $size-character snapshot name: $(cat snap.txt)"
  no_work_file . "a $size-character snapshot name"
  echo "ok: :snapshot writes a name of $size characters"
done

# A named pipe is named at once, whether a writer feeds it or not.
mkfifo site/live.mrv
code=0
run_step "mrvscene info of a pipe" 60 "$scene" info site/live.mrv >out.txt 2>&1 || code=$?
[ $code -eq 1 ] && grep -qxF "mrvscene: $work/site/live.mrv is a pipe, not a file" out.txt ||
  fail "mrvscene info of a pipe: exit $code: $(cat out.txt)"
code=0
run_step "mrvscene resave onto a pipe" 60 "$scene" resave site/sample.mrv site/live.mrv >out.txt 2>&1 || code=$?
[ $code -eq 1 ] && grep -qxE "mrvscene: cannot write ($work/)?site/live.mrv: it is a pipe, not a file" out.txt ||
  fail "mrvscene resave onto a pipe: exit $code: $(cat out.txt)"
mkdir -p packed
printf 'packed' >packed/a.txt
mkfifo packed/b.pipe
code=0
run_step "packing a folder with a pipe" 60 "$archive" pack packed.mrv packed >out.txt 2>&1 || code=$?
[ $code -eq 1 ] && grep -qF "\"b.pipe\" of $work/packed cannot be packed: it is a pipe, not a file" out.txt ||
  fail "packing a folder with a pipe: exit $code: $(cat out.txt)"
echo "ok: mrvscene and mrvarchive name a pipe"
for writer in none cat; do
  feeder=""
  if [ $writer = cat ]; then
    cat site/sample.mrv >site/live.mrv 2>/dev/null &
    feeder=$!
  fi
  code=0
  host_start pipe.txt env -C site "$host" --offscreen
  host_send "a page's load of a pipe ($writer writing)" "Viewer().LoadScene('live.mrv')"
  host_awaits "a page's load of a pipe ($writer writing): its answer" "^(OnError|OnSceneLoad)\('live.mrv'"
  host_send "a page's load of a pipe ($writer writing)" ":quit"
  host_end "a page's load of a pipe ($writer writing)" || code=$?
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null
  [ $code -eq 0 ] || fail "a page's load of a pipe ($writer writing): exit $code: $(cat pipe.txt)"
  grep -qxF "OnError('live.mrv',-1);" pipe.txt || grep -qxF "OnSceneLoad('live.mrv');" pipe.txt ||
    fail "a page's load of a pipe ($writer writing) ended without an answer: $(cat pipe.txt)"
  echo "ok: a page's load of a pipe with $writer writing ends: $(grep -x "On[A-Za-z]*('live.mrv'.*" pipe.txt)"
done

# Rows as other users: root drops to them with setpriv.
if [ "$(id -u)" -ne 0 ] || ! setpriv --reuid=1001 --regid=1001 --clear-groups true 2>/dev/null; then
  echo "skip: not root, so no other user can run the owner and folder rows"
  exit 77
fi
# as UID GROUPS COMMAND...: runs COMMAND as user UID (group UID, and the
# supplementary GROUPS, or none for -) with a home and temporary folder
# of its own.
as() {
  uid=$1 groups=$2
  shift 2
  step="$(basename "$1") as user $uid"
  mkdir -p "u$uid/home" "u$uid/tmp"
  chown -R "$uid:$uid" "u$uid"
  if [ "$groups" = - ]; then set -- --clear-groups "$@"; else set -- --groups="$groups" "$@"; fi
  run_step "$step" 120 env HOME="$work/u$uid/home" TMPDIR="$work/u$uid/tmp" XDG_CONFIG_HOME="$work/u$uid/home" \
    XDG_DATA_HOME="$work/u$uid/home" XDG_CACHE_HOME="$work/u$uid/home" \
    setpriv --reuid="$uid" --regid="$uid" "$@"
}

# A folder of the user's that it may not write (0555) holding files it
# may write: each writer names the folder, and the files stay.
mkdir ro
for name in out.png photo.png out.mrv; do printf 'the user%ss %s' "'" "$name" >"ro/$name"; done
chown -R 1001:1001 ro
chmod 644 ro/*
cp -R ro ro.kept
chmod 555 ro
# refused NAME FILE OUTPUT: OUTPUT names FILE and the folder, and FILE is
# as it was.
refused() {
  grep -qF "cannot write $work/ro/$2: a work file cannot be made in $work/ro: Permission denied" "$3" ||
    fail "$1: $(cat "$3")"
  cmp -s "ro/$2" "ro.kept/$2" || fail "$1 changed $2"
  no_work_file ro "$1"
  echo "ok: $1 names the folder that refuses its work file"
}
code=0
as 1001 - "$view" --frames 1 --size 64x48 --out "$work/ro/out.png" site/sample.mrv >out.txt 2>&1 || code=$?
[ $code -eq 1 ] || fail "mrvview --out into a read-only folder: exit $code: $(cat out.txt)"
refused "mrvview --out" out.png out.txt
printf ':snapshot %s\n:quit\n' "$work/ro/photo.png" | as 1001 - "$host" --offscreen >out.txt 2>&1
refused ":snapshot" photo.png out.txt
code=0
as 1001 - "$scene" resave site/sample.mrv "$work/ro/out.mrv" >out.txt 2>&1 || code=$?
[ $code -eq 1 ] || fail "mrvscene resave into a read-only folder: exit $code: $(cat out.txt)"
refused "mrvscene resave" out.mrv out.txt

# A group folder: user 1002 replaces user 1001's group-writable image,
# which keeps its group, so that 1001 can still write it; root replaces
# 1001's file and keeps its owner too.
mkdir shared
chown 0:2000 shared
chmod 775 shared
printf 'old' >shared/out.png
chown 1001:2000 shared/out.png
chmod 664 shared/out.png
code=0
as 1002 2000 "$view" --frames 1 --size 64x48 --out "$work/shared/out.png" site/sample.mrv >out.txt 2>&1 || code=$?
[ $code -eq 0 ] || fail "mrvview --out by a member of the group: exit $code: $(cat out.txt)"
[ "$(stat -c '%u:%g %a' shared/out.png)" = "1002:2000 664" ] ||
  fail "the group's file did not keep its group: $(stat -c '%u:%g %a' shared/out.png)"
as 1001 2000 sh -c "printf more >>'$work/shared/out.png'" || fail "its owner can no longer write it"
echo "ok: a replaced file keeps its group where the writer is a member"
printf 'old' >shared/root.png
chown 1001:2000 shared/root.png
chmod 666 shared/root.png
run_step "mrvview --out by root" 120 "$view" --frames 1 --size 64x48 --out "$work/shared/root.png" site/sample.mrv >out.txt 2>&1 ||
  fail "mrvview --out by root: $(cat out.txt)"
[ "$(stat -c '%u:%g %a' shared/root.png)" = "1001:2000 666" ] ||
  fail "root's replacement did not keep the owner: $(stat -c '%u:%g %a' shared/root.png)"
no_work_file shared "the group folder"
echo "ok: a replaced file keeps its owner where the writer may set it"
echo "user writes: all checks passed"
