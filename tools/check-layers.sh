#!/bin/sh
# Checks that the library folders include only their own folder and the
# folders below them. Every C or C++ source and header under a library
# folder is read; each include of a higher folder or of another folder on
# the same level is printed as
#   FILE:LINE: FOLDER includes HEADER (OTHER is above FOLDER)
#   FILE:LINE: FOLDER includes HEADER (OTHER is beside FOLDER)
# Both `#include "FOLDER/..."` and `#include <FOLDER/...>` count; a quoted
# name with a "." or ".." part is taken from the including file's folder
# ("../viewer/X.h" in core/ is viewer/X.h). What cannot be checked fails
# too:
#   FILE:LINE: FOLDER includes HEADER (outside the tree)
#   FILE:LINE: FOLDER includes through a macro (TEXT): cannot be checked
#   FOLDER: holds sources but is not in the layer order
# The last is a top-level folder holding C or C++ files that the order
# below does not name; hidden folders, build* folders and folders holding
# a CMakeCache.txt (build outputs) are not code folders. On any of these
# the script exits 1; with none it prints nothing and exits 0.
# A sub-folder takes its parent's place (platform/video is platform).
# Usage: tools/check-layers.sh [TREE] (from any folder; TREE is the source
# tree to check, by default the one the script lies in).
set -eu
if [ $# -gt 0 ]; then
  cd "$1"
else
  cd "$(dirname "$0")/.."
fi

# The order, lowest first; folders joined by commas share a level. The last
# level holds the programs on top, which may include anything and are not
# checked.
ORDER="platform core interfaces scene physics,plan script viewer control plugin,setup tests,bench,fuzz,tools"
TOP="tests,bench,fuzz,tools"
SOURCES="-name *.c -o -name *.cc -o -name *.cpp -o -name *.cxx -o -name *.h -o -name *.hh -o -name *.hpp -o -name *.hxx -o -name *.inl -o -name *.ipp"

bad=0
known=","
for level in $ORDER; do known="$known$level,"; done
for dir in */; do
  dir=${dir%/}
  [ -d "$dir" ] || continue
  case "$known" in *",$dir,"*) continue ;; esac
  case "$dir" in build*) continue ;; esac
  [ -f "$dir/CMakeCache.txt" ] && continue
  for cache in "$dir"/*/CMakeCache.txt; do
    [ -f "$cache" ] && continue 2
  done
  # shellcheck disable=SC2086
  found=$(set -f; find "$dir" -type f \( $SOURCES \) -print | head -n 1)
  if [ -n "$found" ]; then
    echo "$dir: holds sources but is not in the layer order"
    bad=1
  fi
done

folders=""
for level in $ORDER; do
  [ "$level" = "$TOP" ] && continue
  IFS=,
  for folder in $level; do
    [ -d "$folder" ] && folders="$folders $folder"
  done
  unset IFS
done
[ -n "$folders" ] || exit "$bad"

# shellcheck disable=SC2086
(set -f; find $folders -type f \( $SOURCES \) -print) | LC_ALL=C sort |
  awk -v order="$ORDER" -v bad="$bad" '
    BEGIN {
      levels = split(order, names, " ")
      for (i = 1; i <= levels; i++) {
        count = split(names[i], members, ",")
        for (j = 1; j <= count; j++) rank[members[j]] = i
      }
    }
    # The path with its "." and ".." parts taken out; "" when it leaves
    # the tree.
    function normal(path,    parts, count, i, kept, depth, out) {
      count = split(path, parts, "/")
      depth = 0
      for (i = 1; i <= count; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") {
          if (depth == 0) return ""
          depth--
          continue
        }
        kept[++depth] = parts[i]
      }
      out = ""
      for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
      return out
    }
    {
      file = $0
      split(file, parts, "/")
      own = parts[1]
      folder = file
      sub(/\/[^\/]*$/, "", folder)
      line = 0
      while ((getline text < file) > 0) {
        line++
        if (text !~ /^[ \t]*#[ \t]*include/) continue
        rest = text
        sub(/^[ \t]*#[ \t]*include[ \t]*/, "", rest)
        first = substr(rest, 1, 1)
        if (first == "\"") {
          header = substr(rest, 2)
          sub(/".*$/, "", header)
        } else if (first == "<") {
          header = substr(rest, 2)
          sub(/>.*$/, "", header)
        } else {
          sub(/[ \t]*(\/\/.*|\/\*.*)?$/, "", rest)
          printf "%s:%d: %s includes through a macro (%s): cannot be checked\n", file, line, own, rest
          bad = 1
          continue
        }
        # A quoted name with a "." or ".." part is found from the
        # including file; any other from the top of the tree.
        path = header
        if (first == "\"" && ("/" header "/") ~ /\/\.\.?\//) path = folder "/" header
        path = normal(path)
        if (path == "") {
          printf "%s:%d: %s includes %s (outside the tree)\n", file, line, own, header
          bad = 1
          continue
        }
        if (index(path, "/") == 0) continue
        other = substr(path, 1, index(path, "/") - 1)
        if (!(other in rank) || other == own) continue
        if (rank[other] > rank[own]) {
          printf "%s:%d: %s includes %s (%s is above %s)\n", file, line, own, header, other, own
          bad = 1
        } else if (rank[other] == rank[own]) {
          printf "%s:%d: %s includes %s (%s is beside %s)\n", file, line, own, header, other, own
          bad = 1
        }
      }
      close(file)
    }
    END { exit bad }
  '
