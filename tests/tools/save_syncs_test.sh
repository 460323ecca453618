#!/bin/sh
# Each program save syncs and renames once: the file written for the user
# is written to one hidden work file, synced once and renamed once into
# place (a scene's archive goes into the scene's own work file; nothing is
# made to check the target first). strace counts the syncs and renames of
# files in the work folder's target and temporary folders; without strace
# the test is skipped (exit 77).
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
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" target pack
t=$work/target
timeout 120 "$scene" sample sample.mrv >/dev/null || fail "writing the sample (or its time limit)"
echo "CreatePlanTool('House')" >plan.txt
printf 'packed' >pack/a.txt

# saves NAME COMMAND...: the command succeeds, and over its whole run it
# synced one file and renamed one, both in the target or temporary folder.
saves() {
  name=$1
  shift
  timeout 120 strace -f -y -qq -o trace.txt -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2 "$@" \
    >out.txt 2>err.txt || fail "$name: exit $? (or its time limit): $(cat err.txt)"
  ours=$(grep -E "$t/|$TMPDIR/" trace.txt | grep -v ' = -1 ')
  syncs=$(printf '%s\n' "$ours" | grep -cE '(fsync|fdatasync|syncfs)\(')
  renames=$(printf '%s\n' "$ours" | grep -cE 'rename(at2?)?\(')
  [ "$syncs" -eq 1 ] && [ "$renames" -eq 1 ] || fail "$name: $syncs syncs, $renames renames: $ours"
  echo "ok: $name syncs once and renames once"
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
