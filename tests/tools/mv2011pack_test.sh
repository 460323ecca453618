#!/bin/sh
# mv2011pack packs two libraries into the installer's archive; a failure
# leaves the archive as it was (a missing one missing), and an archive
# naming one of its own inputs is refused. Each case runs twice: the first
# run's leftovers change nothing.
# Usage: mv2011pack_test.sh MV2011PACK
set -u
pack=$1
. "$(dirname "$0")/work.sh"
cd "$work" || fail "no work folder"
printf 'plug-in library' >"plug in.so"
printf 'control library' >"contrôle.so"

run_step "packing" 60 "$pack" good.mrv "plug in.so" "contrôle.so" >out.txt 2>&1 || fail "packing: $(cat out.txt)"
head -c 4 good.mrv | grep -q '^MV11' || fail "good.mrv is no archive"
grep -q 'npmv2011.so' good.mrv && grep -q 'MV2011.so' good.mrv || fail "good.mrv lacks an entry"
echo "ok: both libraries packed"

# expect CODE MESSAGE ARGS...: the exit code, one line naming why.
expect() {
  code=$1 message=$2
  shift 2
  run_step "$*" 60 "$pack" "$@" >out.txt 2>err.txt
  got=$?
  [ "$got" -eq "$code" ] || fail "$*: exit $got, not $code"
  [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^mv2011pack: $message" err.txt || fail "$*: $(cat err.txt)"
}
mkdir folder
for run in 1 2; do
  expect 1 "cannot pack missing.so" new.mrv missing.so "contrôle.so"
  expect 1 "cannot pack folder" new.mrv "plug in.so" folder
  [ ! -e new.mrv ] || fail "run $run: a failed pack left a new archive"
  cp good.mrv kept.mrv
  expect 1 "cannot pack missing.so" kept.mrv "plug in.so" missing.so
  cmp -s good.mrv kept.mrv || fail "run $run: a failed pack changed the archive"
  expect 1 "cannot write folder" folder "plug in.so" "contrôle.so"
  cp "plug in.so" lib.so
  expect 2 "ARCHIVE lib.so would write over the library lib.so" lib.so lib.so "contrôle.so"
  expect 2 "ARCHIVE ./lib.so would write over the library lib.so" ./lib.so "plug in.so" lib.so
  cmp -s "plug in.so" lib.so || fail "run $run: the archive was written over a library"
  [ -z "$(ls -A | grep '^\.')" ] || fail "run $run: a work file was left: $(ls -A)"
done
echo "ok: failures leave the archive as it was"
echo "mv2011pack: all checks passed"
