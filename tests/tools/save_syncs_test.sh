#!/bin/sh
# Each program save syncs and renames once: the file written for the user
# is written to one hidden work file, synced once and renamed once into
# place (a scene's archive goes into the scene's own work file; nothing is
# made to check the target first, and an image is not made in the
# temporary folder first). strace counts the syncs and renames of files in
# the target and temporary folders; without strace the test is skipped
# (exit 77).
# Usage: save_syncs_test.sh MRVVIEW MRVHOST MRVSCENE MRVPLAN MRVARCHIVE
set -u
command -v strace >/dev/null 2>&1 || { echo "skip: no strace"; exit 77; }
view=$1
host=$2
scene=$3
plan=$4
archive=$5
. "$(dirname "$0")/work.sh"
cd "$work" || fail "no work folder"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
# LeakSanitizer cannot run under strace (the other tests look for leaks).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" target pack
t=$work/target
run_step "writing the sample" 120 "$scene" sample sample.mrv >/dev/null || fail "writing the sample"
echo "CreatePlanTool('House')" >plan.txt
printf 'packed' >pack/a.txt

# saves NAME COMMAND...: the command succeeds, and for each file it put in
# place in the target folder it synced one file and renamed one: as many
# syncs and renames as files in place, and none else there nor in the
# temporary folder.
saves() {
  name=$1
  shift
  run_step "$name" 120 strace -f -y -qq -o trace.txt -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2 "$@" \
    >out.txt 2>err.txt || fail "$name: exit $?: $(cat err.txt)"
  # Syncs in the temporary folder count too (an image made there first);
  # renames there are those of downloads.
  grep -E "($t|$TMPDIR)[/>]" trace.txt | grep -v ' = -1 ' | grep -vE "rename.*$TMPDIR[/>]" >ours.txt
  syncs=$(grep -cE '(fsync|fdatasync|syncfs)\(' ours.txt)
  renames=$(grep -cE 'rename(at2?)?\(' ours.txt)
  # A rename's last quoted argument is the name it gives.
  placed=$(grep -E 'rename(at2?)?\(' ours.txt | sed 's/.*"\([^"]*\)".*/\1/' | sed 's#.*/##' | grep -vc '^\.')
  [ "$placed" -ge 1 ] && [ "$syncs" -eq "$placed" ] && [ "$renames" -eq "$placed" ] ||
    fail "$name: $placed files in place, $syncs syncs, $renames renames: $(cat ours.txt)"
  echo "ok: $name syncs once and renames once for each of its $placed files"
}
saves "mrvscene sample" "$scene" sample "$t/sample.mrv"
saves "mrvscene resave" "$scene" resave sample.mrv "$t/sample.mrv"
saves "mrvplan build --save" "$plan" build plan.txt --save "$t/plan.mrv"
saves "mrvarchive pack" "$archive" pack "$t/pack.mrv" pack
saves "mrvview --out" "$view" --frames 1 --size 64x48 --out "$t/view.png" sample.mrv
saves :snapshot sh -c "printf ':snapshot $t/photo.png\n:quit\n' | \"$host\" --offscreen"
! grep -q '^error' out.txt && [ -s target/photo.png ] || fail ":snapshot answered: $(cat out.txt)"
[ -z "$(ls -A target | grep '^\.')" ] || fail "a work file was left: $(ls -A target)"
echo "save syncs: all checks passed"
