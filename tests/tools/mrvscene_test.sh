#!/bin/sh
# Runs mrvscene end to end: writes the sample scene, prints it, saves it
# again and prints the copy (which must show the same scene), then checks
# that bad input fails with exit code 1 and a one-line message.
# Usage: mrvscene_test.sh MRVSCENE MRVARCHIVE
set -eu
tool=$1
archiver=$2
. "$(dirname "$0")/work.sh"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# expect_failure NAME COMMAND...: one "mrvscene: " line and exit code 1 (or
# $want_code when set, 2 for a wrong command line).
expect_failure() {
  name=$1
  shift
  if run_step "$name" 60 "$@" >"$work/out.txt" 2>"$work/err.txt"; then fail "$name: succeeded"; else code=$?; fi
  [ "$code" -eq "${want_code:-1}" ] || fail "$name: exit code $code"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "$name: message is not one line: $(cat "$work/err.txt")"
  grep -q '^mrvscene: ' "$work/err.txt" || fail "$name: message $(cat "$work/err.txt")"
  echo "ok: $name: $(cat "$work/err.txt")"
}

run_step "sample" 60 "$tool" sample "$work/sample.mrv" >/dev/null || fail "sample"
run_step "info of the sample" 60 "$tool" info "$work/sample.mrv" >"$work/sample.txt" || fail "info of the sample"
for line in '^    "Box"  \[mesh, 4 frames, animated by "Spin"\]$' \
  '^  "Box": 1 frame, 1 segment, 24 vertices, 12 triangles$' \
  '^  "Checker" 64 x 64, 32 bits, alpha$' \
  '^  "Eye" (current) field of view' \
  '^  "Sun" diffuse' \
  '^Viewports (1)$' \
  '^  "Spin" 4 frames per second, frames 0 to 3, playing$' \
  '^    below 20: tower-near.mrv$' \
  '^  "Eye" and "Box" closer than 2.5$' \
  '^  "Crate": 1 frame, 1 segment, 36 vertices, 12 triangles$' \
  '^  "Ball": 1 frame, 1 segment, 290 vertices, ' \
  '^  "Label": 1 frame, 1 segment, 4 vertices, 2 triangles$' \
  '^  "Billboard_Text": 1 frame, 1 segment, 4 vertices, 2 triangles$'; do
  grep -q "$line" "$work/sample.txt" || fail "info lacks $line"
done
for level in tower-near tower-far; do
  run_step "info of $level.mrv" 60 "$tool" info "$work/$level.mrv" >"$work/level.txt" || fail "info of $level.mrv"
  grep -q '^  "Column": 1 frame, 1 segment, 24 vertices, 12 triangles$' "$work/level.txt" || fail "$level.mrv: $(cat "$work/level.txt")"
done
echo "ok: the sample scene prints as built, its tower levels beside it"

run_step "resave" 60 "$tool" resave "$work/sample.mrv" "$work/copy.mrv" >/dev/null || fail "resave"
run_step "info of the copy" 60 "$tool" info "$work/copy.mrv" >"$work/copy.txt" || fail "info of the copy"
tail -n +2 "$work/sample.txt" >"$work/a.txt"
tail -n +2 "$work/copy.txt" >"$work/b.txt"
diff "$work/a.txt" "$work/b.txt" >/dev/null || fail "the saved copy differs: $(diff "$work/a.txt" "$work/b.txt")"
echo "ok: a saved copy shows the same scene"

# Saving a loaded scene again writes every section with the same number of
# elements, however often it is done.
run_step "second resave" 60 "$tool" resave "$work/copy.mrv" "$work/copy2.mrv" >/dev/null || fail "second resave"
for name in sample copy copy2; do
  run_step "sections of $name" 60 "$tool" sections "$work/$name.mrv" >"$work/$name.sections" || fail "sections of $name"
done
grep -q '^section 34: 2$' "$work/sample.sections" || fail "the sample's ranges: $(cat "$work/sample.sections")"
[ "$(wc -l <"$work/sample.sections")" -gt 20 ] || fail "too few sections: $(cat "$work/sample.sections")"
for name in copy copy2; do
  diff "$work/sample.sections" "$work/$name.sections" >/dev/null ||
    fail "the sections of $name differ: $(diff "$work/sample.sections" "$work/$name.sections")"
done
echo "ok: resaved copies hold as many elements in every section"

# Resaves keep every byte of the scene record and the bitmap entries.
run_step "third resave" 60 "$tool" resave "$work/copy2.mrv" "$work/copy3.mrv" >/dev/null || fail "third resave"
for name in copy copy2 copy3; do
  mkdir -p "$work/x-$name"
  run_step "extracting $name.mrv" 60 "$archiver" extract "$work/$name.mrv" "$work/x-$name" >/dev/null || fail "extracting $name.mrv"
  mv "$work/x-$name/$name.M3D" "$work/x-$name/record" || fail "no record in $name.mrv"
done
for name in copy2 copy3; do
  diff -r "$work/x-copy" "$work/x-$name" >/dev/null || fail "$name.mrv differs from copy.mrv: $(diff -r "$work/x-copy" "$work/x-$name")"
done
echo "ok: resaves write the record and the bitmaps byte for byte"

printf 'not a scene at all' >"$work/junk.mrv"
# Little-endian bytes of 32-bit values, through printf's octal escapes.
le32() {
  for v in "$@"; do
    v=$((v & 0xFFFFFFFF))
    printf "\\$(printf %o $((v & 255)))\\$(printf %o $(((v >> 8) & 255)))"
    printf "\\$(printf %o $(((v >> 16) & 255)))\\$(printf %o $(((v >> 24) & 255)))"
  done
}

# A scene record of a chain of 42 unnamed nodes, each the only child of the
# one before: the header (root at 0), the node section and the section of
# their child lists. The tree prints with its indentation capped at 32
# levels.
chain=42
mkdir "$work/chain"
{
  printf 'M3D\000\003\000\001\000'
  head -c 44 /dev/zero
  printf '\377\177\001\000'
  le32 0
  printf '\377\177\377\177'
  nodes_end=$((64 + 10 + chain * 26))
  printf '\002\000'
  le32 "$nodes_end" "$chain"
  i=0
  while [ "$i" -lt "$chain" ]; do
    if [ "$i" -lt $((chain - 1)) ]; then le32 -1 0 -1 1 "$i"; else le32 -1 0 -1 0 -1; fi
    printf '\377\177\377\177\377\177'
    i=$((i + 1))
  done
  printf '\026\000'
  le32 $((nodes_end + 10 + (chain - 1) * 8)) $((chain - 1))
  i=1
  while [ "$i" -lt "$chain" ]; do
    le32 1 "$i"
    i=$((i + 1))
  done
  printf '\377\177'
} >"$work/chain/chain.M3D"
run_step "packing the chain" 60 "$archiver" pack "$work/chain.mrv" "$work/chain" >/dev/null || fail "packing the chain"
run_step "info of the chain" 60 "$tool" info "$work/chain.mrv" >"$work/chain.txt" || fail "info of the chain: $(cat "$work/chain.txt")"
[ "$(grep -c '(unnamed)  \[0 frames\]$' "$work/chain.txt")" -eq "$chain" ] || fail "the chain does not print whole"
grep -q '^ \{66\}(unnamed)  \[0 frames\]$' "$work/chain.txt" || fail "level 32 is not indented 32 steps"
grep -q '^ \{66\}(level 41) (unnamed)  \[0 frames\]$' "$work/chain.txt" || fail "level 41 is not shown capped"
echo "ok: a deep tree prints with capped indentation"

expect_failure "info of a file that is no archive" "$tool" info "$work/junk.mrv"
expect_failure "info of a missing file" "$tool" info "$work/missing.mrv"
head -c 200 "$work/sample.mrv" >"$work/cut.mrv"
expect_failure "info of a cut file" "$tool" info "$work/cut.mrv"
expect_failure "sections of a file that is no archive" "$tool" sections "$work/junk.mrv"
expect_failure "sections of a cut file" "$tool" sections "$work/cut.mrv"
# The sample's last packed piece is an image entry: overwritten bytes in it
# leave an entry that no longer unpacks, which info names.
cp "$work/sample.mrv" "$work/image.mrv"
at=$(grep -obUa 'PAC' "$work/image.mrv" | tail -n 1 | cut -d: -f1)
[ -n "$at" ] || fail "the sample has no packed image entry"
printf 'XXXXXXXXXXXXXXXX' | dd of="$work/image.mrv" bs=1 seek=$((at + 24)) conv=notrunc 2>/dev/null
expect_failure "info of a damaged image entry" "$tool" info "$work/image.mrv"
last=$(run_step "list of the sample" 60 "$archiver" list "$work/sample.mrv" | grep '\.M2D$' | tail -n 1 | awk '{print $3}')
[ -n "$last" ] || fail "the sample lists no image entry"
grep -qF "$last" "$work/err.txt" || fail "the message does not name the image entry $last: $(cat "$work/err.txt")"
# The sample with its image "Checker" claiming 16384 x 16383 pixels (805 MB
# decoded): refused from the image's headers, before anything is decoded.
mkdir -p "$work/huge"
run_step "extracting the sample" 60 "$archiver" extract "$work/sample.mrv" "$work/huge" >/dev/null || fail "extracting the sample"
[ -e "$work/huge/Checker.M2D" ] || fail "the sample has no image Checker"
# The record must stay the first entry.
mv "$work/huge/sample.M3D" "$work/huge/0sample.M3D"
{
  printf '\211PNG\015\012\032\012\000\000\000\015IHDR\000\000\100\000\000\000\077\377\010\000\000\000\000'
  printf '\162\107\104\126\000\004\037\340IDAT'
  head -c 270304 /dev/zero
} >"$work/huge/Checker.M2D"
run_step "packing the scene with a huge image" 60 "$archiver" pack "$work/huge.mrv" "$work/huge" >/dev/null || fail "packing the scene with a huge image"
expect_failure "info of a scene with a 16384 x 16383 image" "$tool" info "$work/huge.mrv"
grep -qxF "mrvscene: $work/huge.mrv: beyond the load limits" "$work/err.txt" ||
  fail "the huge image is not refused as beyond the limits: $(cat "$work/err.txt")"
expect_failure "resave into a missing folder" "$tool" resave "$work/sample.mrv" "$work/no/such/copy.mrv"
# A name longer than the system takes: said, not thrown.
long="$work/$(printf 'n%.0s' $(seq 300)).mrv"
for command in info sections; do
  expect_failure "$command of a name too long" "$tool" $command "$long"
  grep -qxF "mrvscene: $long cannot be read: the name is too long" "$work/err.txt" || fail "$command: $(cat "$work/err.txt")"
done
expect_failure "resave of a name too long" "$tool" resave "$long" "$work/copy.mrv"
# A folder where a tower level goes is no level: said each time alike.
mkdir -p "$work/levels/tower-near.mrv"
expect_failure "sample beside a folder named tower-near.mrv" "$tool" sample "$work/levels/s.mrv"
expect_failure "sample beside a folder named tower-near.mrv, again" "$tool" sample "$work/levels/s.mrv"
grep -qxF "mrvscene: $work/levels/tower-near.mrv is a folder, not a file; the tower's level cannot be written there" "$work/err.txt" ||
  fail "the folder is not named: $(cat "$work/err.txt")"
cp "$work/sample.mrv" "$work/kept.mrv"
expect_failure "resave of a cut file" "$tool" resave "$work/cut.mrv" "$work/kept.mrv"
cmp -s "$work/sample.mrv" "$work/kept.mrv" || fail "a failed resave changed the target"
if run_step "usage" 60 "$tool" info >/dev/null 2>&1; then fail "usage accepted"; else [ $? -eq 2 ] || fail "usage exit code"; fi
run_step "text" 60 "$tool" text "$work/hello.png" Hello 20 2 >"$work/text.txt" || fail "text"
grep -Eq "^measured [0-9]+ x 20, bitmap (32|64|128) x 32, wrote $work/hello.png$" "$work/text.txt" ||
  fail "text sizes: $(cat "$work/text.txt")"
[ "$(head -c 8 "$work/hello.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "text: no PNG"
run_step "text of blanks" 60 "$tool" text "$work/blank.png" "      " 20 2 >/dev/null || fail "text of blanks"
# Ink makes the image bigger than the same-sized blank one.
[ "$(wc -c <"$work/hello.png")" -gt $(($(wc -c <"$work/blank.png") + 64)) ] || fail "text: no ink"
echo "ok: text renders: $(cat "$work/text.txt")"
# A bad HEIGHT, ANTIALIAS or file name is a wrong command line.
want_code=2
expect_failure "text with antialias 4" "$tool" text "$work/bad.png" Hello 20 4
expect_failure "text with antialias 7" "$tool" text "$work/bad.png" Hi 20 7
expect_failure "text of height 0" "$tool" text "$work/bad.png" Hi 0
expect_failure "text of height 501" "$tool" text "$work/bad.png" Hi 501
expect_failure "text into a .txt file" "$tool" text "$work/bad.txt" Hi
[ ! -e "$work/bad.txt" ] || fail "a refused text wrote a file"
want_code=1
expect_failure "text of 1000 units" "$tool" text "$work/bad.png" "$(head -c 1000 /dev/zero | tr '\0' x)"
expect_failure "text into a missing folder" "$tool" text "$work/no/such/t.png" Hello
[ ! -e "$work/bad.png" ] || fail "a failed text wrote a file"

echo "mrvscene: all checks passed"
