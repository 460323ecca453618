#!/bin/sh
# Runs mrvarchive on real data: packs two folders of the project's own
# source tree, lists and extracts them again and compares the trees byte for
# byte; lists a hand-made archive with names that differ only in case and
# names holding control characters; then checks that bad input fails with
# exit code 1 and a one-line message.
# Usage: mrvarchive_test.sh MRVARCHIVE SOURCE_TREE
set -eu
tool=$1
src=$2
. "$(dirname "$0")/work.sh"
# The engine's folders go to private places of this run.
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# expect_failure NAME COMMAND...: exit code 1 and exactly one line on stderr.
expect_failure() {
  name=$1
  shift
  if run_step "$name" 60 "$@" >"$work/out.txt" 2>"$work/err.txt"; then fail "$name: succeeded"; else code=$?; fi
  [ "$code" -eq 1 ] || fail "$name: exit code $code"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "$name: message is not one line: $(cat "$work/err.txt")"
  grep -q '^mrvarchive: ' "$work/err.txt" || fail "$name: message $(cat "$work/err.txt")"
  echo "ok: $name: $(cat "$work/err.txt")"
}

# A folder with a subfolder and many files, and a small one.
for folder in platform cmake; do
  run_step "pack $folder" 120 "$tool" pack "$work/$folder.mrv" "$src/$folder" >/dev/null || fail "pack $folder"
  run_step "list $folder" 60 "$tool" list "$work/$folder.mrv" >"$work/$folder.list" || fail "list $folder"
  files=$(find "$src/$folder" -type f | wc -l)
  entries=$(($(wc -l <"$work/$folder.list") - 1))
  [ "$files" -eq "$entries" ] || fail "$folder: $files files but $entries entries"
  run_step "extract $folder" 120 "$tool" extract "$work/$folder.mrv" "$work/out/$folder" >/dev/null || fail "extract $folder"
  diff -r "$src/$folder" "$work/out/$folder" >/dev/null || fail "$folder differs after pack and extract"
  echo "ok: $folder: $files files round-trip"
done
grep -q '  CMakeLists.txt$' "$work/platform.list" || fail "list shows no CMakeLists.txt"
grep -q '  video\\' "$work/platform.list" || fail "entries of subfolders are not named with '\\'"

# Entries named a and A (the same name but for case) and one holding the
# control characters 01 and 1B, stored as "x", "xyz" and "pq": each is
# listed with its own size, and the control characters as \x escapes.
printf 'MV11\002\000\000\000RAW\000\063\000\000\000\003\000\000\000' >"$work/names.mrv"
printf '\002\000a\000\073\000\000\000\011\000\000\000' >>"$work/names.mrv"
printf '\002\000A\000\104\000\000\000\013\000\000\000' >>"$work/names.mrv"
printf '\005\000c\001d\033\000\117\000\000\000\012\000\000\000' >>"$work/names.mrv"
printf 'RAW\000\001\000\000\000xRAW\000\003\000\000\000xyzRAW\000\002\000\000\000pq' >>"$work/names.mrv"
run_step "list of the hand-made names" 60 "$tool" list "$work/names.mrv" >"$work/names.list" || fail "list of the hand-made names"
printf '%12d %12d  %s\n' 1 9 a 3 11 A 2 10 'c\x01d\x1b' >"$work/names.expected"
echo "3 entries" >>"$work/names.expected"
cmp -s "$work/names.list" "$work/names.expected" || fail "names listed as: $(cat "$work/names.list")"
echo "ok: entries are listed by their own records, control characters escaped"

# Bad input.
printf 'not an archive at all' >"$work/bad.mrv"
expect_failure "list of a file that is no archive" "$tool" list "$work/bad.mrv"
expect_failure "extract of a file that is no archive" "$tool" extract "$work/bad.mrv" "$work/never"
[ ! -e "$work/never" ] || fail "extract of a bad archive made its folder"
expect_failure "list of a missing file" "$tool" list "$work/missing.mrv"
head -c 100 "$work/platform.mrv" >"$work/cut.mrv"
expect_failure "list of a cut archive" "$tool" list "$work/cut.mrv"
# One entry named ..\escaped.txt holding "y" as stored data.
printf 'MV11\002\000\000\000RAW\000\045\000\000\000\001\000\000\000\017\000..\\escaped.txt\000\055\000\000\000\011\000\000\000RAW\000\001\000\000\000y' \
  >"$work/escape.mrv"
run_step "list of the hand-made archive" 60 "$tool" list "$work/escape.mrv" | grep -q '\.\.\\escaped.txt' || fail "the hand-made archive does not list"
mkdir -p "$work/inside/deeper"
expect_failure "extract of a name with .." "$tool" extract "$work/escape.mrv" "$work/inside/deeper"
[ ! -e "$work/inside/escaped.txt" ] || fail "an entry escaped its folder"
mkdir -p "$work/empty"
expect_failure "pack of an empty folder" "$tool" pack "$work/empty.mrv" "$work/empty"
[ ! -e "$work/empty.mrv" ] || fail "pack of an empty folder left a file"
expect_failure "pack of a missing folder" "$tool" pack "$work/x.mrv" "$work/missing"
expect_failure "pack into a missing folder" "$tool" pack "$work/no/such/x.mrv" "$src/cmake"

# An archive inside the folder it packs is refused, each time alike: a new
# one is not made (a second run would take in the first one's archive), and
# a file of the folder stays as it was. Also through a link to the folder.
mkdir -p "$work/inner/sub"
printf 'kept' >"$work/inner/sub/data.txt"
ln -s "$work/inner" "$work/inner-link"
for target in inner/self.mrv inner/sub/data.txt inner-link/self.mrv; do
  for run in 1 2; do
    expect_failure "pack into $target inside the folder, run $run" "$tool" pack "$work/$target" "$work/inner"
  done
done
[ ! -e "$work/inner/self.mrv" ] || fail "a pack into its own folder left an archive there"
[ "$(cat "$work/inner/sub/data.txt")" = kept ] || fail "a pack over a file of its folder changed it"

# A failed pack leaves the target as it was: a missing one missing, an
# existing one byte for byte.
mkdir -p "$work/backslash" "$work/many"
printf 'a' >"$work/backslash/a.txt"
printf 'b' >"$work/backslash/a\\b.txt"
(cd "$work/many" && seq 65537 | xargs touch)
for folder in backslash many; do
  expect_failure "pack of $folder into a new file" "$tool" pack "$work/$folder.mrv" "$work/$folder"
  [ ! -e "$work/$folder.mrv" ] || fail "a failed pack of $folder left a file"
  cp "$work/cmake.mrv" "$work/kept.mrv"
  expect_failure "pack of $folder over an archive" "$tool" pack "$work/kept.mrv" "$work/$folder"
  cmp -s "$work/cmake.mrv" "$work/kept.mrv" || fail "a failed pack of $folder changed the target"
done
[ -z "$(ls -A "$work" | grep '^\.')" ] || fail "a failed pack left a work file"

# A folder on an entry's way that is a link (even one leading inside
# FOLDER) or no folder is never entered: the extract fails naming it,
# nothing is made where a link leads, and FOLDER stays as it was.
mkdir -p "$work/parts/sub" "$work/partsaway"
printf 'new' >"$work/parts/sub/a.txt"
run_step "pack of a folder with a subfolder" 60 "$tool" pack "$work/parts.mrv" "$work/parts" >/dev/null ||
  fail "pack of a folder with a subfolder"
for kind in away near file; do
  rm -rf "$work/partsout"
  mkdir -p "$work/partsout/real"
  case $kind in
    away) ln -s "$work/partsaway" "$work/partsout/sub" && found="is a link" ;;
    near) ln -s real "$work/partsout/sub" && found="is a link" ;;
    file) printf 'x' >"$work/partsout/sub" && found="is not a folder" ;;
  esac
  expect_failure "extract through a folder part that is $kind" "$tool" extract "$work/parts.mrv" "$work/partsout"
  [ "$(cat "$work/err.txt")" = "mrvarchive: entry \"sub\\a.txt\" of $work/parts.mrv could not be written into \
$work/partsout: $work/partsout/sub $found; nothing was extracted" ] || fail "extract through $kind: $(cat "$work/err.txt")"
  [ -z "$(ls -A "$work/partsaway")" ] && [ -z "$(ls -A "$work/partsout/real")" ] &&
    [ "$(ls -A "$work/partsout")" = "real
sub" ] || fail "extract through $kind changed: $(ls -AR "$work/partsout" "$work/partsaway")"
done

# A file whose name extracting would refuse (':' or a control byte) is
# refused by pack, by name, leaving no archive; an archive holding such a
# name (made by hand) fails to extract naming the entry.
for odd in 'a:b' "$(printf 'c\001d')"; do
  shown=$(printf '%s' "$odd" | sed 's/\x01/\\x01/')
  rm -rf "$work/odd" "$work/odd.mrv"
  mkdir -p "$work/odd/sub"
  printf 'a' >"$work/odd/plain.txt"
  printf 'b' >"$work/odd/sub/$odd"
  expect_failure "pack of a folder holding $shown" "$tool" pack "$work/odd.mrv" "$work/odd"
  grep -qF "\"sub/$shown\"" "$work/err.txt" || fail "pack of $shown does not name it"
  [ ! -e "$work/odd.mrv" ] || fail "a refused pack of $shown left an archive"
done
# A FIFO among the files is no file to pack: the pack fails at once naming
# it, never waiting for a writer that does not come.
rm -rf "$work/odd" "$work/odd.mrv"
mkdir -p "$work/odd"
printf 'a' >"$work/odd/plain.txt"
mkfifo "$work/odd/pipe"
expect_failure "pack of a folder holding a FIFO" "$tool" pack "$work/odd.mrv" "$work/odd"
grep -qF '"pipe"' "$work/err.txt" || fail "pack of a folder holding a FIFO does not name it: $(cat "$work/err.txt")"
[ ! -e "$work/odd.mrv" ] || fail "a refused pack of a FIFO left an archive"
printf 'MV11\002\000\000\000RAW\000\032\000\000\000\001\000\000\000\004\000a:b\000\042\000\000\000\011\000\000\000RAW\000\001\000\000\000y' \
  >"$work/colon.mrv"
run_step "list of the archive with a:b" 60 "$tool" list "$work/colon.mrv" | grep -q '  a:b$' || fail "the hand-made archive with a:b does not list"
expect_failure "extract of an entry named a:b" "$tool" extract "$work/colon.mrv" "$work/colonout"
grep -qF 'entry "a:b"' "$work/err.txt" || fail "extract of a:b does not name the entry"
[ ! -e "$work/colonout" ] || fail "extract of a:b made its folder"

# One entry named by 3,000 parts ("d\" 2,999 times, then "f"), holding
# "y": past the path limit, refused before any folder is made.
u16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16 & 65535)); }
{
  printf 'MV11\002\000\000\000RAW\000'
  u32 6022
  u32 1
  u16 6000
  printf 'd\\%.0s' $(seq 2999)
  printf 'f\000'
  u32 6030
  u32 9
  printf 'RAW\000\001\000\000\000y'
} >"$work/deep.mrv"
run_step "list of the deep archive" 60 "$tool" list "$work/deep.mrv" | grep -q '1 entry' || fail "the hand-made deep archive does not list"
expect_failure "extract of a name of 3,000 parts" "$tool" extract "$work/deep.mrv" "$work/deepout"
[ ! -e "$work/deepout" ] || fail "extract of a name past the path limit made folders"

if run_step "bad usage" 60 "$tool" frobnicate 2>/dev/null; then fail "bad usage succeeded"; else [ $? -eq 2 ] || fail "bad usage: exit code"; fi

# SIGINT while it packs 100 MB (sparse files: cheap to make, quick to
# pack) over an older archive: it stops at the next entry with exit code 1,
# the old archive byte for byte, its hidden work file and per-run folder
# gone.
mkdir -p "$work/big" "$work/stoptmp"
for i in $(seq 100); do truncate -s 1M "$work/big/f$i"; done
cp "$work/cmake.mrv" "$work/big.mrv"
# (A script starts background commands with SIGINT ignored; env gives the
# program SIGINT's default back, as a terminal's Ctrl-C finds it.)
TMPDIR="$work/stoptmp" env --default-signal=INT "$tool" pack "$work/big.mrv" "$work/big" \
  >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
# The hidden work file beside the archive is made before packing starts.
work_file() { ls -A "$work" | grep '^\.big\.mrv\..*\.tmp$'; }
for i in $(seq 3000); do work_file >/dev/null && break; sleep 0.01; done
work_file >/dev/null || { kill "$pid"; fail "the pack made no work file"; }
kill -INT "$pid"
code=0
wait_stop "SIGINT during a pack" 120 "$pid" || code=$?
[ "$code" -eq 1 ] && [ "$(cat "$work/err.txt")" = "mrvarchive: stopped before the pack's end; $work/big.mrv is left as it was" ] ||
  fail "stopped pack: exit code $code: $(cat "$work/err.txt")"
cmp -s "$work/cmake.mrv" "$work/big.mrv" || fail "the stopped pack changed the archive"
[ -z "$(work_file)" ] || fail "the stopped pack left its work file"
[ -z "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIGINT left the per-run folder"
echo "ok: SIGINT stops a pack at the next entry and leaves the archive as it was"

# A stop during the last (here the only) entry, or just before the result
# is put in place, leaves the target as it was. A folder of one 100 MB file
# of noise (which takes seconds to pack at the strongest level) is packed
# over an older archive, and its archive extracted over a folder holding
# an edited copy of the file. So that the stop always lands inside the run,
# never after a run a fast machine already finished, the test pauses the
# program (SIGSTOP) where it stops it, checks that it was still running
# with the target as it was, then sends SIGINT and lets it go on.
mkdir -p "$work/last" "$work/lastpack" "$work/lastout"
head -c 100000000 /dev/urandom >"$work/last/data.bin"
# pause_running PID: pauses PID; true when it was then still running (not
# ended), so that a stop sent now comes during the run.
pause_running() {
  kill -STOP "$1" 2>/dev/null || return 1
  for i in $(seq 200); do
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ "$state" = T ] && return 0
    if [ -z "$state" ] || [ "$state" = Z ]; then return 1; fi
    sleep 0.01
  done
  return 1
}
# hidden_in FOLDER: the hidden files there (the work files beside a target).
hidden_in() { ls -A "$1" | grep '^\.'; }
cp "$work/cmake.mrv" "$work/lastpack/old.mrv"
TMPDIR="$work/stoptmp" env --default-signal=INT "$tool" pack "$work/lastpack/old.mrv" "$work/last" \
  >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
for i in $(seq 3000); do hidden_in "$work/lastpack" >/dev/null && break; sleep 0.01; done
hidden_in "$work/lastpack" >/dev/null || { kill "$pid"; fail "the pack of 100 MB made no work file"; }
# 0.5 s into packing the file.
sleep 0.5
pause_running "$pid" && hidden_in "$work/lastpack" >/dev/null && cmp -s "$work/cmake.mrv" "$work/lastpack/old.mrv" ||
  { kill -KILL "$pid"; fail "the pack of 100 MB of noise ended within 0.5 s: $(cat "$work/out.txt" "$work/err.txt")"; }
kill -INT "$pid"
kill -CONT "$pid"
code=0
wait_stop "a stop in the pack's only entry" 120 "$pid" || code=$?
[ "$code" -eq 1 ] &&
  [ "$(cat "$work/err.txt")" = "mrvarchive: stopped before the pack's end; $work/lastpack/old.mrv is left as it was" ] ||
  fail "a pack stopped in its only entry: exit code $code: $(cat "$work/out.txt" "$work/err.txt")"
cmp -s "$work/cmake.mrv" "$work/lastpack/old.mrv" || fail "a pack stopped in its only entry changed the archive"
[ -z "$(hidden_in "$work/lastpack")" ] || fail "a pack stopped in its only entry left its work file"
[ -z "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "a stopped pack left the per-run folder"
echo "ok: a stop 0.5 s into packing the only file leaves the archive as it was"
run_step "pack of 100 MB of noise" 120 "$tool" pack "$work/last.mrv" "$work/last" >/dev/null || fail "pack of 100 MB of noise"
# The extraction is paused as soon as it writes the file's work file
# (after unpacking it), and stopped there; a try whose run ended before the
# pause took hold is made again.
tries=0
while :; do
  tries=$((tries + 1))
  [ "$tries" -le 5 ] || fail "every extraction of 100 MB ended before it could be paused"
  printf 'edited' >"$work/lastout/data.bin"
  TMPDIR="$work/stoptmp" env --default-signal=INT "$tool" extract "$work/last.mrv" "$work/lastout" \
    >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  for i in $(seq 30000); do hidden_in "$work/lastout" >/dev/null && break; kill -0 "$pid" 2>/dev/null || break; done
  if pause_running "$pid" && [ "$(cat "$work/lastout/data.bin")" = edited ]; then break; fi
  kill -CONT "$pid" 2>/dev/null || true
  wait_step "extraction of 100 MB" 120 "$pid" || true
done
kill -INT "$pid"
kill -CONT "$pid"
code=0
wait_stop "a stop in the extraction's only entry" 120 "$pid" || code=$?
[ "$code" -eq 1 ] &&
  [ "$(cat "$work/err.txt")" = "mrvarchive: stopped before the extraction's end; nothing was extracted" ] ||
  fail "an extraction stopped in its only entry: exit code $code: $(cat "$work/out.txt" "$work/err.txt")"
[ "$(cat "$work/lastout/data.bin")" = edited ] || fail "an extraction stopped in its only entry replaced the edited file"
[ "$(ls -A "$work/lastout")" = data.bin ] || fail "a stopped extraction left files: $(ls -A "$work/lastout")"
[ -z "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "a stopped extraction left the per-run folder"
echo "ok: a stop while the only entry is written out leaves the edited file as it was"
rm -rf "$work/last" "$work/last.mrv" "$work/lastpack" "$work/lastout"

# A list whose reader goes away after its first line (far more is listed
# than a pipe holds) ends in order: exit code 1 and a line saying so, not
# death by SIGPIPE, and no per-run folder.
mkdir -p "$work/names"
(cd "$work/names" && seq -f 'n%0249.0f' 500 | xargs touch)
run_step "pack of 500 long names" 60 "$tool" pack "$work/names.mrv" "$work/names" >/dev/null || fail "pack of 500 long names"
{
  code=0
  run_step "list into a closed pipe" 60 env TMPDIR="$work/stoptmp" "$tool" list "$work/names.mrv" 2>"$work/err.txt" || code=$?
  echo "$code" >"$work/code.txt"
} | head -n 1 >"$work/first.txt"
[ "$(cat "$work/code.txt")" -eq 1 ] && [ "$(cat "$work/err.txt")" = "mrvarchive: standard output could not be written: Broken pipe" ] ||
  fail "list into a closed pipe: exit code $(cat "$work/code.txt"): $(cat "$work/err.txt")"
grep -q "  n0*1\$" "$work/first.txt" || fail "the first line: $(cat "$work/first.txt")"
[ -z "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "a closed pipe left the per-run folder"
echo "ok: a list whose reader goes away ends in order"
echo "mrvarchive: all checks passed"
