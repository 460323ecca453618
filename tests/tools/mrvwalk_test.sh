#!/bin/sh
# mrvwalk walks a body through worlds from files and -e lines and from a
# scene file, and refuses bad lines naming them.
# Usage: mrvwalk_test.sh MRVWALK MRVSCENE
set -u
walk=$1
scene=$2
. "$(dirname "$0")/work.sh"
cd "$work" || fail "no work folder"
header="# frame ms x y z vx vy vz ground contact yaw pitch"

# A floor from a file, the body from -e: it falls, lands and rests.
cat >floor.txt <<'END'
# a floor 1000 wide, 10 thick

box -500 -500 -10 500 500 0
END
i=0
: >frames.txt
while [ $i -lt 40 ]; do echo 20 >>frames.txt; i=$((i + 1)); done
run_step "a floor from a file" 60 "$walk" -w floor.txt -e 'body 0 0 60' <frames.txt >out.txt 2>err.txt || fail "exit $?: $(cat err.txt)"
[ "$(head -n 1 out.txt)" = "$header" ] || fail "header: $(head -n 1 out.txt)"
[ "$(sed -n 2p out.txt)" = "0 0 0.000000 0.000000 60.000000 0.000000 0.000000 0.000000 0 0 0.000000 0.000000" ] ||
  fail "frame 0: $(sed -n 2p out.txt)"
[ "$(sed -n 3p out.txt)" = "1 20 0.000000 0.000000 59.700001 0.000000 0.000000 -14.999999 0 0 0.000000 0.000000" ] ||
  fail "frame 1: $(sed -n 3p out.txt)"
[ "$(wc -l <out.txt)" -eq 42 ] || fail "not 42 lines"
last=$(tail -n 1 out.txt)
echo "$last" | awk '{ exit !($1 == 40 && $2 == 800 && $5 > 50 && $5 < 50.3 && $9 == 1 && $10 == 1) }' ||
  fail "does not rest on the floor: $last"
echo "ok: a body falls onto a floor from a file and rests on it"

# Walking forward after turning to +x; a set line between frames.
printf '20\n20 up\n20 key_UP lcontrol\nset GravityForce 0\nset MoveSpeed 0\n20\n' >walk.txt
run_step "walk with a heading" 60 "$walk" --exact -e 'quad -500 -500 0 500 -500 0 500 500 0 -500 500 0' -e 'body 0 0 50.2 50' -e 'heading 90' \
  <walk.txt >out2.txt 2>err2.txt || fail "walk exit $?: $(cat err2.txt)"
line=$(sed -n 5p out2.txt)
echo "$line" | awk '{ exit !($1 == 3 && $3 > 0.5 && ($4 < 0.001 && $4 > -0.001) && $11 > 1.5707 && $11 < 1.5709) }' ||
  fail "walking along +x: $line"
[ "$(sed -n 2p out2.txt | cut -d' ' -f5)" = "50.2000008" ] || fail "exact: $(sed -n 2p out2.txt)"
echo "ok: the up key walks along the heading; --exact prints 9 digits"

# A scene file: its mover comes from a body line.
run_step "writing the sample" 60 "$scene" sample "$work/sample.mrv" >/dev/null || fail "writing the sample"
printf '20\n20 space\n' | run_step "a walk in the sample scene" 60 "$walk" -e "scene $work/sample.mrv" -e 'body 0 0 500 5' >out3.txt 2>err3.txt ||
  fail "scene exit $?: $(cat err3.txt)"
[ "$(wc -l <out3.txt)" -eq 4 ] || fail "scene output: $(cat out3.txt)"
echo "ok: a scene file imports and a body walks in it"

# A set line hands the setter the number itself, exponents included: the
# same walk as with the plain number, and not the one of the number the
# script language would read (1e5 is its integer 1); a whole number is
# wanted where the setter takes one. The body lands, then jumps as long as
# space is held, each jump JumpDelay ms after the last.
walk_with() {
  { echo "set $1 $2"; i=0; while [ $i -lt 30 ]; do echo 20; i=$((i + 1)); done
    while [ $i -lt 110 ]; do echo "20 space"; i=$((i + 1)); done; } |
    run_step "set $1 $2" 60 "$walk" --exact -e 'quad -500 -500 0 500 -500 0 500 500 0 -500 500 0' -e 'body 0 0 60 50' ||
    fail "set $1 $2: exit $?"
}
for case in "GravityForce -1e5 -100000 -1" "JumpDelay 5e2 500 5" "Mass 2.5E+1 25 2"; do
  # shellcheck disable=SC2086
  set -- $case
  walk_with "$1" "$2" >set1.txt
  walk_with "$1" "$3" >set2.txt
  walk_with "$1" "$4" >set3.txt
  cmp -s set1.txt set2.txt || fail "set $1 $2 walks otherwise than $3"
  cmp -s set1.txt set3.txt && fail "set $1 $2 walks as $4 does"
done
echo "ok: set hands the parameter the number with its exponent"

# Bad lines: exit 2 and one line naming the source and line.
printf 'box 0 0 0 1 1 1\n\nramp 0 0 0 1 1 x\n' >bad.txt
check_bad() {
  expected=$1
  shift
  code=0
  run_step "bad lines $*" 60 "$walk" "$@" <input.txt >/dev/null 2>err.txt || code=$?
  [ $code -eq 2 ] || fail "exit $code for $*"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one line: $(cat err.txt)"
  grep -q "^mrvwalk: $expected" err.txt || fail "message: $(cat err.txt), wanted $expected"
}
: >input.txt
check_bad "bad.txt:3: not a number: 'x'" -w bad.txt -e 'body 0 0 0'
mkdir -p world-folder
check_bad "cannot read world-folder$" -e 'body 0 0 0' -w world-folder
check_bad "cannot read missing.txt$" -e 'body 0 0 0' -w missing.txt
check_bad "-e:2: unknown line 'wall'" -e 'body 0 0 0' -e 'wall 1 2' -e 'box 0 0 0 1 1 1'
check_bad "-e:1: box needs 6 numbers" -e 'box 1 2 3'
check_bad "-e:1: body radius -5 is negative" -e 'body 0 0 60 -5'
check_bad "-e:2: unexpected 'sideways' after box" -e 'body 0 0 0' -e 'box 0 0 0 1 1 1 sideways'
check_bad "-e:1: set needs a walking body" -e 'set Mass 2'
check_bad "-e:2: 'Mesh(0).SetPhysicsColour(2)' failed" -e 'body 0 0 0' -e 'set Colour 2'
check_bad "-e:2: JumpDelay needs a whole number: '2.5'" -e 'body 0 0 0' -e 'set JumpDelay 2.5'
check_bad "-e:2: MoveFree needs a whole number: '1e10'" -e 'body 0 0 0' -e 'set movefree 1e10'
check_bad "no walking body" -e 'box 0 0 0 1 1 1'
printf '20\n# comment\n20 up nokey\n' >input.txt
check_bad "stdin:3: unknown key 'nokey'" -e 'body 0 0 0'
printf '20 mouse=5\n' >input.txt
check_bad "stdin:1: bad mouse token 'mouse=5'" -e 'body 0 0 0'
printf 'x20\n' >input.txt
check_bad "stdin:1: not a frame" -e 'body 0 0 0'
printf 'script NoSuchFunction()\n' >input.txt
check_bad "stdin:1: 'NoSuchFunction()' failed" -e 'body 0 0 0'
echo "ok: bad lines exit 2 naming the line"

# A scene that cannot be loaded: its message, exit 1.
: >input.txt
echo "not a scene" >junk.mrv
code=0
run_step "a junk scene" 60 "$walk" -e 'scene junk.mrv' <input.txt >/dev/null 2>err.txt || code=$?
[ $code -eq 1 ] || fail "junk scene exit code $code"
[ "$(cat err.txt)" = "mrvwalk: junk.mrv is not a scene file or is damaged" ] || fail "junk: $(cat err.txt)"
long=$(printf 'n%.0s' $(seq 300)).mrv
code=0
run_step "a scene name too long" 60 "$walk" -e "scene $long" <input.txt >/dev/null 2>err.txt || code=$?
[ $code -eq 1 ] || fail "a scene name too long: exit code $code"
[ "$(cat err.txt)" = "mrvwalk: $long cannot be read: the name is too long" ] || fail "a name too long: $(cat err.txt)"
for args in "--bogus" "-w" "-e"; do
  # shellcheck disable=SC2086
  if run_step "usage $args" 60 "$walk" $args <input.txt >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit: $args"; fi
done
echo "mrvwalk: all checks passed"
