#!/bin/sh
# Checks that the library folders include only their own folder and the
# folders below them. Every .c, .cpp and .h file under a library folder is
# read; each `#include "FOLDER/..."` of a higher folder or of another folder
# on the same level is printed as
#   FILE:LINE: FOLDER includes HEADER (OTHER is above FOLDER)
#   FILE:LINE: FOLDER includes HEADER (OTHER is beside FOLDER)
# and the script exits 1; with none it prints nothing and exits 0.
# A sub-folder takes its parent's place (platform/video is platform).
# Usage: tools/check-layers.sh (from any folder; it checks its own tree).
set -eu
cd "$(dirname "$0")/.."

# The order, lowest first; folders joined by commas share a level. The last
# level holds the programs on top, which may include anything and are not
# checked.
ORDER="platform core interfaces scene physics,plan script viewer control plugin,setup tests,bench,fuzz,tools"
TOP="tests,bench,fuzz,tools"

folders=""
for level in $ORDER; do
  [ "$level" = "$TOP" ] && continue
  for folder in $(echo "$level" | tr ',' ' '); do
    [ -d "$folder" ] && folders="$folders $folder"
  done
done
[ -n "$folders" ] || exit 0

# shellcheck disable=SC2086
find $folders -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort |
  awk -v order="$ORDER" '
    BEGIN {
      levels = split(order, names, " ")
      for (i = 1; i <= levels; i++) {
        count = split(names[i], members, ",")
        for (j = 1; j <= count; j++) rank[members[j]] = i
      }
      bad = 0
    }
    {
      file = $0
      split(file, parts, "/")
      own = parts[1]
      line = 0
      while ((getline text < file) > 0) {
        line++
        if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        header = text
        sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", header)
        sub(/".*$/, "", header)
        if (index(header, "/") == 0) continue
        other = substr(header, 1, index(header, "/") - 1)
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
