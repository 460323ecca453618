#!/bin/sh
# Runs tools/check-layers.sh on small trees of its own making, one include
# line a case, then on the source tree itself (which must be clean): once
# as a copy inside a small tree that checks its own tree, the rest given
# the tree to check.
# Usage: check_layers_test.sh SOURCE_TREE
set -eu
tree=$1
. "$(dirname "$0")/work.sh"

# check FILE LINE WANT [EXTRA]: a tree with FILE holding a comment line
# and then LINE (and an empty file EXTRA); the script must print WANT
# (nothing: exit 0, else exit 1).
check() {
  file=$1 line=$2 want=$3 extra=${4:-}
  rm -rf "$work/t"
  mkdir -p "$work/t/$(dirname "$file")"
  printf '// a file\n%s\nint x;\n' "$line" >"$work/t/$file"
  if [ -n "$extra" ]; then
    mkdir -p "$work/t/$(dirname "$extra")"
    : >"$work/t/$extra"
  fi
  if (cd "$work" && run_step "$file: $line" 60 sh "$tree/tools/check-layers.sh" "$work/t" >"$work/out.txt" 2>"$work/err.txt"); then
    code=0
  else
    code=$?
  fi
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
# The angle form, names taken from the including file's folder, and
# sources in more forms.
check script/Ops.cpp '#include <viewer/Renderer.h>' \
  'script/Ops.cpp:2: script includes viewer/Renderer.h (viewer is above script)'
check core/Paths.cpp '#include "../viewer/Renderer.h"' \
  'core/Paths.cpp:2: core includes ../viewer/Renderer.h (viewer is above core)'
check platform/video/Gl.cpp '#include "./../../scene/x/../Node.h"' \
  'platform/video/Gl.cpp:2: platform includes ./../../scene/x/../Node.h (scene is above platform)'
check physics/Body.hpp '#include<plan/BFloor.h>' \
  'physics/Body.hpp:2: physics includes plan/BFloor.h (plan is beside physics)'
check core/Paths.cpp '#include "../../outside.h"' \
  'core/Paths.cpp:2: core includes ../../outside.h (outside the tree)'
# An include through a macro cannot be checked.
check platform/text/Text.cpp '#include FT_FREETYPE_H // the font engine' \
  'platform/text/Text.cpp:2: platform includes through a macro (FT_FREETYPE_H): cannot be checked'
check viewer/Device.cc '# include SHADERS(x)' \
  'viewer/Device.cc:2: viewer includes through a macro (SHADERS(x)): cannot be checked'
# A top-level folder of sources that the order does not name.
check third/Lib.cpp '#include "core/String.h"' 'third: holds sources but is not in the layer order'
check widgets/deep/Panel.h '' 'widgets: holds sources but is not in the layer order'
# Allowed: the own folder, lower folders, system and plain headers, files
# that are neither C nor C++ nor headers, folders without sources, build
# outputs, hidden folders and the programs on top.
check viewer/video/Device.cpp '#include "viewer/Renderer.h"' ''
check control/url/Url.cpp '#include "interfaces/Renderer.h"' ''
check plugin/Gates.cpp '#include "control/ChildWindow.h"' ''
check scene/Node.cpp '#include "Local.h"' ''
check core/Notes.txt '#include "viewer/Renderer.h"' ''
check tests/core/PathsTest.cpp '#include "plugin/Gates.h"' ''
check tests/core/FontTest.cpp '#include FT_FREETYPE_H' ''
check viewer/video/Device.cpp '#include "../Renderer.h"' ''
check viewer/Device.cpp '#include "./../core/String.h"' ''
check script/Ops.cpp '#include <GL/gl.h>' ''
check docs/Notes.txt '#include "viewer/Renderer.h"' ''
check build/rel/gen/Table.cpp '#include "viewer/Renderer.h"' ''
check build-asan/Table.cpp '#include "viewer/Renderer.h"' ''
check out/gen/Table.cpp '#include "viewer/Renderer.h"' '' out/CMakeCache.txt
check out/rel/Table.cpp '#include "viewer/Renderer.h"' '' out/rel/CMakeCache.txt
check .cache/x/Gen.cpp '#include "viewer/Renderer.h"' ''

# A copy of the script inside a tree checks that tree when given none.
rm -rf "$work/t"
mkdir -p "$work/t/tools" "$work/t/core"
cp "$tree/tools/check-layers.sh" "$work/t/tools/"
printf '#include "viewer/Renderer.h"\n' >"$work/t/core/Paths.cpp"
got=$(cd "$work" && run_step "a copy inside a tree" 60 sh "$work/t/tools/check-layers.sh" 2>&1) && fail "a copy inside a tree: exit code 0"
[ "$got" = 'core/Paths.cpp:1: core includes viewer/Renderer.h (viewer is above core)' ] ||
  fail "a copy inside a tree: printed '$got'"
echo "ok: a copy inside a tree"

# The source tree itself.
if run_step "the source tree" 60 sh "$tree/tools/check-layers.sh" >"$work/out.txt" 2>&1; then code=0; else code=$?; fi
[ "$code" -eq 0 ] && [ ! -s "$work/out.txt" ] || fail "the source tree: exit code $code: $(cat "$work/out.txt")"
echo "ok: the source tree"
echo "check-layers: all checks passed"
