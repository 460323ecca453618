#!/bin/sh
# Runs mrvplan end to end: a square with a square hole gives eight
# triangles covering the region; bad input fails with exit code 1 and a
# one-line message; bad usage exits with 2.
# Usage: mrvplan_test.sh MRVPLAN
set -eu
tool=$1
. "$(dirname "$0")/work.sh"

expect_failure() {
  name=$1
  pattern=$2
  shift 2
  if run_step "$name" 60 "$@" >"$work/out.txt" 2>"$work/err.txt"; then fail "$name: succeeded"; else code=$?; fi
  [ "$code" -eq 1 ] || fail "$name: exit code $code"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "$name: message is not one line: $(cat "$work/err.txt")"
  grep -q "$pattern" "$work/err.txt" || fail "$name: message $(cat "$work/err.txt")"
  echo "ok: $name: $(cat "$work/err.txt")"
}

cat >"$work/ring.txt" <<'PLAN'
# a 10 x 10 room with a 4 x 4 pillar
outline
0 0
10 0
10 10
0 10

hole   # clockwise
3 3
3 7
7 7
7 3
PLAN
run_step "the ring" 60 "$tool" triangulate "$work/ring.txt" --positions >"$work/ring.out" || fail "the ring"
grep -qx 'points 8' "$work/ring.out" || fail "points: $(cat "$work/ring.out")"
grep -qx 'triangles 8' "$work/ring.out" || fail "triangles: $(cat "$work/ring.out")"
grep -qx 'area 84 84' "$work/ring.out" || fail "areas: $(grep area "$work/ring.out")"
[ "$(grep -c '^t ' "$work/ring.out")" -eq 8 ] || fail "triangle lines"
grep -qx 'p 4 3 3 0' "$work/ring.out" || fail "positions: $(grep '^p ' "$work/ring.out")"
echo "ok: a square with a square hole gives 8 triangles and equal areas"

run_step "the flipped ring" 60 "$tool" triangulate "$work/ring.txt" --flip >"$work/flip.out" || fail "the flipped ring"
grep -qx 'area 84 84' "$work/flip.out" || fail "flipped areas"
echo "ok: flipped triangles cover the same area"

sed 's/^3 3$/X/; s/^7 3$/3 3/; s/^X$/7 3/; s/^3 7$/Y/; s/^7 7$/3 7/; s/^Y$/7 7/' "$work/ring.txt" >"$work/wrong.txt"
expect_failure "an anticlockwise hole" '^mrvplan: hole 1 runs anticlockwise; holes must run clockwise$' \
  "$tool" triangulate "$work/wrong.txt"
printf 'outline\n0 0\n0 10\n10 10\n10 0\n' >"$work/cw.txt"
expect_failure "a clockwise outline" '^mrvplan: the outline runs clockwise' "$tool" triangulate "$work/cw.txt"
expect_failure "a missing file" '^mrvplan: cannot read ' "$tool" triangulate "$work/missing.txt"
printf 'outline\n0 0\n1,5 2\n' >"$work/bad.txt"
expect_failure "a malformed point" '^mrvplan: .*bad.txt:3: expected' "$tool" triangulate "$work/bad.txt"
printf 'outline\n0 0\n2147483648 0\n0 10\n' >"$work/far.txt"
expect_failure "a coordinate out of range" '^polygonizer: coordinate out of range$' "$tool" triangulate "$work/far.txt"
printf 'outline\n0 0\n1073741824 0\n0 10\n' >"$work/edge.txt"
expect_failure "a coordinate of 2^30" '^polygonizer: coordinate out of range$' "$tool" triangulate "$work/edge.txt"
printf 'outline\n0 0\n10 10\n10 0\n0 10\n' >"$work/bowtie.txt"
expect_failure "a bowtie without area" '^polygonizer: the outline has no area$' "$tool" triangulate "$work/bowtie.txt"
printf 'outline\n1 1\n1 1\n1 1\n2 2\n1 1\n' >"$work/repeats.txt"
expect_failure "an outline of repeated points" '^polygonizer: the outline has no area$' "$tool" triangulate "$work/repeats.txt"
if run_step "usage" 60 "$tool" triangulate >/dev/null 2>&1; then fail "usage accepted"; else [ $? -eq 2 ] || fail "usage exit code"; fi
if run_step "a bogus option" 60 "$tool" triangulate "$work/ring.txt" --bogus >/dev/null 2>&1; then fail "option accepted"; else [ $? -eq 2 ] || fail "option exit code"; fi
echo "mrvplan: all checks passed"
