#!/bin/sh
# The sample scene as its first view shows it: the box turns; the tower,
# the crate, the ball and both billboards each stand inside the view with
# 8 pixels to spare at 640 x 480, 400 x 400 and 800 x 450; the billboards'
# glyphs stand out from the background; the camera's tilt is limited.
# Each shape is found as what changes when it is hidden (in mrvhost, the
# on-screen refinement off and the box's animation stopped, then set to its
# frame 2, where the box turns its widest outline to the camera: a fixed
# frame, so the outline does not hang on how long the host took to stop
# it, and the widest, so it holds the box at every other angle).
# Usage: sample_view_test.sh MRVSCENE MRVVIEW MRVHOST MRVSCRIPT PNG_PIXEL
set -u
scene=$1
view=$2
host=$3
script=$4
pixel=$5
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"
cd "$work" || fail "no work folder"
run_step "writing the sample" 120 "$scene" sample "$work/sample.mrv" >/dev/null || fail "writing the sample"

# The box turns: a later frame shows it otherwise, and only it changes.
run_step "drawing frame 1" 120 "$view" --frames 1 --step 125 --out f1.png sample.mrv >/dev/null 2>&1 || fail "drawing frame 1"
run_step "drawing frame 3" 120 "$view" --frames 3 --step 125 --out f3.png sample.mrv >/dev/null 2>&1 || fail "drawing frame 3"
turned=$(run_step "comparing the frames" 60 "$pixel" f1.png --diff f3.png) || fail "comparing the frames"
[ "$turned" != "640 480 none" ] || fail "the box does not turn between frames 1 and 3"

# inside NAME LINE: LINE ("W H X0 Y0 X1 Y1 ...") has a rectangle 8 pixels
# or more from each edge.
inside() {
  echo "$2" | awk '{ exit !(NF >= 6 && $3 >= 8 && $4 >= 8 && $5 <= $1 - 9 && $6 <= $2 - 9) }' ||
    fail "$1 is not inside the view with 8 pixels to spare: $2"
}

shapes="Box Column Crate Ball Label Billboard_Text"
for size in 640x480 400x400 800x450; do
  w=${size%x*}
  h=${size#*x}
  # Once the tower's near level has merged, whenever that is.
  host_start host.txt "$host" --offscreen --events=1,11 "width=$w" "height=$h" realtimeantialias=0
  host_send "$size: the sample in mrvhost" "Viewer().LoadScene('sample.mrv')"
  host_awaits "$size: the sample's near level in mrvhost" "^OnLODMerge\('\(tower-near\)"
  host_send "$size: the shapes in mrvhost" "Animation('Spin').Stop()" "Animation('Spin').SetFrame(2)" ":wait 300" ":snapshot all.png"
  for shape in $shapes; do
    host_send "$size: without $shape in mrvhost" "Node('$shape').SetVisible(0)" ":wait 300" ":snapshot no-$shape.png" \
      "Node('$shape').SetVisible(1)"
  done
  host_end "$size: the shapes in mrvhost" || fail "$size: mrvhost exit $?: $(tail -3 host.txt)"
  for shape in $shapes; do
    found=$(run_step "$size: comparing without $shape" 60 "$pixel" all.png --diff "no-$shape.png") || fail "$size: comparing without $shape"
    inside "$size: $shape" "$found"
    [ "$size$shape" = 640x480Box ] && box=$found
    case $shape in
      Label | Billboard_Text)
        echo "$found" | awk '{ exit !($7 >= 96) }' || fail "$size: $shape's glyphs differ by less than 96: $found" ;;
    esac
  done
  run_step "$size: drawing the sample" 120 "$view" --size "$size" --out whole.png sample.mrv >/dev/null 2>&1 || fail "$size: drawing the sample"
  inside "$size: the drawn sample" "$(run_step "$size: the drawn sample's box" 60 "$pixel" whole.png --box 2b3a4c)"
  echo "ok: $size: every shape is inside the view"
done

# What changed between frames 1 and 3 lies within the box.
echo "$turned $box" | awk '{ exit !($3 >= $10 && $4 >= $11 && $5 <= $12 && $6 <= $13) }' ||
  fail "frames 1 and 3 differ outside the box: $turned (the box: $box)"
echo "ok: the box turns: $turned"

# Dragging tilts the camera between straight down and level, never over.
printf "Camera('Eye').GetCameraMinVAngle()\nCamera('Eye').GetCameraMaxVAngle()\n" | run_step "reading the camera's tilt limits" 120 "$script" sample.mrv >angles.txt ||
  fail "reading the camera's tilt limits"
awk -F '\t' '{ if (!($1 == 0 && $2 != "" && $2 >= 0 && $2 <= 90)) bad = 1 } END { exit bad || NR != 2 }' angles.txt ||
  fail "tilt limits: $(cat angles.txt)"
echo "ok: the camera's tilt stays within 0 to 90 degrees"
echo "sample view: all checks passed"
