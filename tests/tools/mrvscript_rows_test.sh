#!/bin/sh
# mrvscript: the command tables of tests/script/rows run through the console
# on an empty scene print, line by line, the exec code, result and last
# error the tables give (their redraw column is not visible here): the plain
# tables and those of the services the console holds (construction service,
# selection, page events).
# Usage: mrvscript_rows_test.sh MRVSCRIPT ROWSDIR
set -u
tool=$1
rows=$2
. "$(dirname "$0")/work.sh"

for table in "$rows"/*_rows.tsv "$rows"/mesh_service.tsv "$rows"/selection_service.tsv \
  "$rows"/events_service.tsv; do
  name=$(basename "$table")
  grep -v '^#' "$table" >"$work/lines.tsv"
  cut -f1 "$work/lines.tsv" | run_step "$name" 60 "$tool" >"$work/out.txt" 2>"$work/err.txt" || fail "$name: exit code $?: $(cat "$work/err.txt")"
  cut -f2-4 "$work/lines.tsv" >"$work/expected.txt"
  cmp -s "$work/expected.txt" "$work/out.txt" ||
    fail "$name: $(paste "$work/lines.tsv" "$work/out.txt" | awk -F '\t' '$2 != $6 || $3 != $7 || $4 != $8' | head -5)"
  echo "ok: $name ($(wc -l <"$work/lines.tsv") commands)"
done
echo "mrvscript rows: all checks passed"
