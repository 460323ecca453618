#!/bin/sh
# Every file a program writes for the user is written whole or not at all:
# onto a full disk (a small tmpfs, filled) each writer fails with one line
# naming the system's reason, the old file stays byte for byte and no
# hidden work file is left beside it. The tmpfs is mounted in a private
# mount namespace (unshare -rm); where none can be made, a folder this
# user may not write stands in for it (refused with its own reason), and
# for root without namespaces the test is skipped (exit 77, which CTest
# counts as a skip, not a pass).
# Usage: whole_writes_test.sh MRVVIEW MRVHOST MRVSCENE MRVPLAN MRVARCHIVE
set -u
if [ "${1:-}" != --inside ]; then
  if unshare -rm true 2>/dev/null; then
    exec unshare -rm sh "$0" --inside full "$@"
  elif [ "$(id -u)" -ne 0 ]; then
    exec sh "$0" --inside read-only "$@"
  fi
  echo "skip: no mount namespace and running as root: no target can be made to fail"
  exit 77
fi
mode=$2
shift 2
view=$1
host=$2
scene=$3
plan=$4
archive=$5
. "$(dirname "$0")/work.sh"
# The tmpfs goes first, and a read-only folder is made writable again, so
# that the work folder can be removed.
trap 'umount "$work/target" 2>/dev/null; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || fail "no work folder"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" target pack

run_step "writing the sample" 60 "$scene" sample sample.mrv >/dev/null || fail "writing the sample"
echo "CreatePlanTool('House')" >plan.txt
printf 'packed' >pack/a.txt
run_step "packing the archive to extract" 60 "$archive" pack pack.mrv pack >/dev/null || fail "packing the archive to extract"
# The old files, then the disk filled up (or the folder made read-only).
if [ "$mode" = full ]; then
  mount -t tmpfs -o size=512k tmpfs target || fail "mounting a tmpfs"
  reason="No space left on device"
else
  reason="Permission denied"
fi
mkdir target/out
for name in old.png photo.png old.mrv plan.mrv old-archive.mrv out/a.txt; do
  printf 'the user'"'"'s own %s' "$name" >"target/$name"
done
cp -R target kept
if [ "$mode" = full ]; then
  cat /dev/zero >target/filler 2>/dev/null
  [ "$(df -k target | awk 'NR == 2 { print $4 }')" -eq 0 ] || fail "the tmpfs is not full: $(df -k target)"
else
  chmod a-w target target/out
fi

# writes NAME FILE COMMAND...: the command fails with exit code 1 and one
# line of standard error naming FILE and the reason (a snapshot answers
# on standard output and goes on), and FILE is as it was.
writes() {
  name=$1 file=$2
  shift 2
  code=0
  run_step "$name onto a full disk" 120 "$@" >out.txt 2>err.txt || code=$?
  if [ "$name" = :snapshot ]; then
    # A read-only folder is named as what refuses the work file.
    [ $code -eq 0 ] && { grep -qxF "error cannot write $t/$file: $reason" out.txt ||
      grep -qxF "error cannot write $t/$file: a work file cannot be made in $t: $reason" out.txt; } ||
      fail "$name: exit $code: $(cat out.txt err.txt)"
  else
    [ $code -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -qF "$t/${file%/*}" err.txt && grep -qF ": $reason" err.txt ||
      fail "$name: exit $code: $(cat err.txt)"
  fi
  cmp -s "target/$file" "kept/$file" || fail "$name changed $file"
  echo "ok: $name leaves $file as it was: $(cat err.txt; grep "^error" out.txt)"
}
t=$work/target
writes "mrvview --out" old.png "$view" --frames 1 --size 64x48 --out "$t/old.png" sample.mrv
writes :snapshot photo.png sh -c "printf ':snapshot $t/photo.png\n' | \"$host\" --offscreen"
writes "mrvscene resave" old.mrv "$scene" resave sample.mrv "$t/old.mrv"
writes "mrvplan build --save" plan.mrv "$plan" build plan.txt --save "$t/plan.mrv"
writes "mrvarchive pack" old-archive.mrv "$archive" pack "$t/old-archive.mrv" pack
writes "mrvarchive extract" out/a.txt "$archive" extract pack.mrv "$t/out"
[ -z "$(ls -A target target/out | grep '^\.')" ] || fail "a work file was left: $(ls -A target target/out)"
[ -z "$(find "$TMPDIR" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "a per-run folder was left"
echo "whole writes: all checks passed"
