#!/bin/sh
# Runs tools/check-layers.sh on small trees of its own making, one include
# line a case, then on the source tree itself (which must be clean).
# Usage: check_layers_test.sh SOURCE_TREE
set -eu
tree=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/check-layers-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# check FILE LINE WANT: a tree with FILE holding a comment line and then
# LINE; the script must print WANT (nothing: exit 0, else exit 1).
check() {
  file=$1 line=$2 want=$3
  rm -rf "$work/t"
  mkdir -p "$work/t/tools" "$work/t/$(dirname "$file")"
  cp "$tree/tools/check-layers.sh" "$work/t/tools/"
  printf '// a file\n%s\nint x;\n' "$line" >"$work/t/$file"
  if sh "$work/t/tools/check-layers.sh" >"$work/out.txt" 2>"$work/err.txt"; then code=0; else code=$?; fi
  [ ! -s "$work/err.txt" ] || fail "$file: $line: wrote to stderr: $(cat "$work/err.txt")"
  got=$(cat "$work/out.txt")
  [ "$got" = "$want" ] || fail "$file: $line: printed '$got', want '$want'"
  if [ -n "$want" ]; then want_code=1; else want_code=0; fi
  [ "$code" -eq "$want_code" ] || fail "$file: $line: exit code $code"
  echo "ok: $file: $line"
}

check core/Paths.cpp '#include "viewer/Renderer.h"' \
  'core/Paths.cpp:2: core includes viewer/Renderer.h (viewer is above core)'
check core/Paths.h '#  include   "interfaces/Mouse.h"' \
  'core/Paths.h:2: core includes interfaces/Mouse.h (interfaces is above core)'
check scene/Node.c '  #include "script/SceneGraphUtil.h" // needed' \
  'scene/Node.c:2: scene includes script/SceneGraphUtil.h (script is above scene)'
check physics/Body.cpp '#include "plan/BFloor.h"' \
  'physics/Body.cpp:2: physics includes plan/BFloor.h (plan is beside physics)'
check setup/Install.cpp '#include "plugin/Instance.h"' \
  'setup/Install.cpp:2: setup includes plugin/Instance.h (plugin is beside setup)'
check platform/video/Gl.cpp '#include "viewer/video/Device.h"' \
  'platform/video/Gl.cpp:2: platform includes viewer/video/Device.h (viewer is above platform)'
check plan/Wall.cpp '#include "tests/support/TestEnvironment.h"' \
  'plan/Wall.cpp:2: plan includes tests/support/TestEnvironment.h (tests is above plan)'
# Allowed: the own folder, lower folders, system and plain headers, and
# files that are neither C nor C++ nor headers.
check viewer/video/Device.cpp '#include "viewer/Renderer.h"' ''
check control/url/Url.cpp '#include "interfaces/Renderer.h"' ''
check plugin/Gates.cpp '#include "control/ChildWindow.h"' ''
check script/Ops.cpp '#include <viewer/Renderer.h>' ''
check scene/Node.cpp '#include "Local.h"' ''
check core/Notes.txt '#include "viewer/Renderer.h"' ''
check tests/core/PathsTest.cpp '#include "plugin/Gates.h"' ''

# The source tree itself.
if sh "$tree/tools/check-layers.sh" >"$work/out.txt" 2>&1; then code=0; else code=$?; fi
[ "$code" -eq 0 ] && [ ! -s "$work/out.txt" ] || fail "the source tree: exit code $code: $(cat "$work/out.txt")"
echo "ok: the source tree"
echo "check-layers: all checks passed"
