#!/bin/sh
# Runs mrvplan build and load end to end: a plan of two rooms with a door is
# built from script lines and saved; mrvscene info lists the plan; loading
# the file reports the plan exactly as it was built. A failing line and a
# missing file fail with exit code 1 and a one-line message.
# The camera a save adds shows the whole plan.
# Usage: mrvplan_build_test.sh MRVPLAN MRVSCENE MRVVIEW PNG_PIXEL
set -eu
tool=$1
scene=$2
view=$3
pixel=$4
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

# Two rooms side by side, 300 x 300 each, a door in the wall between.
{
  echo "# two rooms"
  echo "CreatePlanTool('House')"
  echo "PlanTool('House').CreateFloor(1)"
  echo "PlanTool('House').Floor(0).CreatePoint(6)"
  i=0
  for xy in "0 0" "300 0" "600 0" "600 300" "300 300" "0 300"; do
    set -- $xy
    echo "PlanTool('House').Floor(0).Point($i).SetPointX($1)"
    echo "PlanTool('House').Floor(0).Point($i).SetPointY($2)"
    i=$((i + 1))
  done
  echo ""
  echo "PlanTool('House').Floor(0).CreateWall(7)"
  w=0
  for ends in "0 1" "1 2" "2 3" "3 4" "4 5" "5 0" "1 4"; do
    set -- $ends
    echo "PlanTool('House').Floor(0).Wall($w).SetSrcPoint($1)"
    echo "PlanTool('House').Floor(0).Wall($w).SetDesPoint($2)"
    w=$((w + 1))
  done
  echo "PlanTool('House').Floor(0).Wall(6).CreateHole(1)"
} >"$work/house.txt"

run_step "build two rooms" 60 "$tool" build "$work/house.txt" --save "$work/house.mrv" >"$work/built.txt" || fail "build exited $?"
grep -q "^plan House floors 1$" "$work/built.txt" || fail "no plan line: $(head -3 "$work/built.txt")"
[ "$(grep -c "^room 0\.[0-9]* room final 1" "$work/built.txt")" -eq 2 ] || fail "not two final rooms: $(grep '^room' "$work/built.txt")"
[ "$(grep -c "^node Floor " "$work/built.txt")" -eq 2 ] || fail "not two floor meshes"
grep -q "^hole 0\.6\.0 offset 0.5 width 100 start 50 stop 150$" "$work/built.txt" || fail "no hole line"
echo "ok: built two rooms"

run_step "mrvscene info" 60 "$scene" info "$work/house.mrv" >"$work/info.txt" || fail "mrvscene info exited $?"
grep -q "Building plans (1)" "$work/info.txt" || fail "info lists no plan"
grep -q "House\" 1 floors, record 366 bytes" "$work/info.txt" || fail "info record: $(grep -A2 'Building plans' "$work/info.txt")"
grep -q "floor 0 at 0, height 230: 6 points, 7 walls, 1 holes" "$work/info.txt" || fail "info floor line"
echo "ok: mrvscene info lists the plan"

run_step "load two rooms" 60 "$tool" load "$work/house.mrv" >"$work/loaded.txt" || fail "load exited $?"
cmp -s "$work/built.txt" "$work/loaded.txt" || fail "load reports differently: $(diff "$work/built.txt" "$work/loaded.txt" | head -5)"
run_step "build --geometry" 60 "$tool" build "$work/house.txt" --geometry >"$work/built-geometry.txt" || fail "build --geometry exited $?"
run_step "load --geometry" 60 "$tool" load "$work/house.mrv" --geometry >"$work/loaded-geometry.txt" || fail "load --geometry exited $?"
cmp -s "$work/built-geometry.txt" "$work/loaded-geometry.txt" || fail "geometry differs after load"
grep -qi "nan" "$work/loaded-geometry.txt" && fail "a mesh holds a NaN"
echo "ok: load reports the same"

# The camera a save adds sees the plan whole: a square room of 400 and one
# of 2000, and the house, leave the image's outer two rows and columns to
# the background.
room() {
  echo "CreatePlanTool('Room')"
  echo "PlanTool('Room').CreateFloor(1)"
  echo "PlanTool('Room').Floor(0).CreatePoint(4)"
  i=0
  for xy in "0 0" "$1 0" "$1 $1" "0 $1"; do
    set -- $xy
    echo "PlanTool('Room').Floor(0).Point($i).SetPointX($1)"
    echo "PlanTool('Room').Floor(0).Point($i).SetPointY($2)"
    i=$((i + 1))
  done
  echo "PlanTool('Room').Floor(0).CreateWall(4)"
  for w in 0 1 2 3; do
    echo "PlanTool('Room').Floor(0).Wall($w).SetSrcPoint($w)"
    echo "PlanTool('Room').Floor(0).Wall($w).SetDesPoint($(((w + 1) % 4)))"
  done
}
room 400 >"$work/room400.txt"
room 2000 >"$work/room2000.txt"
cp "$work/house.txt" "$work/house2.txt"
for plan in room400 room2000 house2; do
  run_step "build $plan" 60 "$tool" build "$work/$plan.txt" --save "$work/$plan.mrv" >/dev/null || fail "$plan: build exited $?"
  run_step "view $plan" 120 "$view" --out "$work/$plan.png" "$work/$plan.mrv" >/dev/null 2>&1 || fail "$plan: mrvview exited $?"
  background=$(run_step "background of $plan" 60 "$pixel" "$work/$plan.png" 0 0 | cut -d' ' -f3)
  seen=$(run_step "box of $plan" 60 "$pixel" "$work/$plan.png" --box "$background")
  echo "$seen" | awk '{ exit !(NF == 6 && $3 >= 2 && $4 >= 2 && $5 <= $1 - 3 && $6 <= $2 - 3) }' ||
    fail "$plan: the plan is not seen whole: $seen on $background"
done
echo "ok: the added camera sees each plan whole"

# A name is one field: each byte outside '!'-'~', and the backslash, as \xHH;
# build and load report it alike.
printf "CreatePlanTool('my plan')\nPlanTool('my plan').CreateFloor(1)\nCreatePlanTool('tab\tcr\rback\\\\')\nCreatePlanTool('\303\251t\303\251')\n" \
  >"$work/names.txt"
printf 'plan my\\x20plan floors 1\nplan tab\\x09cr\\x0dback\\x5c floors 0\nplan \\xc3\\xa9t\\xc3\\xa9 floors 0\n' \
  >"$work/names-expected.txt"
run_step "build names" 60 "$tool" build "$work/names.txt" --save "$work/names.mrv" >"$work/names-built.txt" || fail "names: build exited $?"
grep '^plan ' "$work/names-built.txt" >"$work/names-plans.txt" || true
cmp -s "$work/names-expected.txt" "$work/names-plans.txt" || fail "names: $(cat "$work/names-plans.txt")"
run_step "load names" 60 "$tool" load "$work/names.mrv" >"$work/names-loaded.txt" || fail "names: load exited $?"
cmp -s "$work/names-built.txt" "$work/names-loaded.txt" || fail "names: load reports $(cat "$work/names-loaded.txt")"
echo "ok: names are written as one field"

printf "CreatePlanTool('P')\n\nPlanTool('P').NoSuchMethod()\n" >"$work/bad.txt"
expect_failure "failing line" "^mrvplan: line 3: " "$tool" build "$work/bad.txt"
expect_failure "missing file" "^mrvplan: .*missing.mrv does not exist" "$tool" load "$work/missing.mrv"
expect_failure "missing input" "^mrvplan: .*missing.txt cannot be read" "$tool" build "$work/missing.txt"
long="$work/$(printf 'n%.0s' $(seq 300)).mrv"
expect_failure "load of a name too long" "^mrvplan: .* cannot be read: the name is too long" "$tool" load "$long"
expect_failure "load of an empty name" "^mrvplan:  does not exist" "$tool" load ""
mkdir -p "$work/folder.txt"
expect_failure "a folder as input" "^mrvplan: .*folder.txt cannot be read" "$tool" build "$work/folder.txt"

# --save over the input lines (also by another name of the same file) is a
# wrong command line, each time alike: the lines stay and nothing is built.
cp "$work/house.txt" "$work/lines.txt"
ln -s "$work/lines.txt" "$work/lines-link.mrv"
for out in lines.txt lines-link.mrv lines.txt; do
  if run_step "--save $out over the input" 60 "$tool" build "$work/lines.txt" --save "$work/$out" >"$work/out.txt" 2>"$work/err.txt"; then code=0; else code=$?; fi
  [ "$code" -eq 2 ] || fail "--save $out over the input: exit code $code"
  grep -q "^mrvplan: --save .* would write over the lines of " "$work/err.txt" || fail "--save $out: $(cat "$work/err.txt")"
  [ ! -s "$work/out.txt" ] || fail "--save $out over the input built the plan"
  cmp -s "$work/house.txt" "$work/lines.txt" || fail "--save $out over the input changed the lines"
done
echo "ok: --save over the input lines is refused"

echo "mrvplan build: all checks passed"
