#!/bin/sh
# Programs that never download load no HTTP stack: none of them needs (by
# itself or through a library it loads) POCO, OpenSSL or pcre, which cost
# every start ten more libraries to map and relocate.
# Usage: light_programs_test.sh PROGRAM...
set -u
. "$(dirname "$0")/work.sh"
[ $# -gt 0 ] || fail "no program given"
heavy_ones=""
for program in "$@"; do
  name=$(basename "$program")
  # The loader's own list: what the program needs and what those need.
  run_step "ldd $name" 60 ldd "$program" >"$work/libs.txt" 2>&1 || fail "$name: ldd: $(cat "$work/libs.txt")"
  grep -q '=>' "$work/libs.txt" || fail "$name: no shared libraries listed: $(cat "$work/libs.txt")"
  grep -q 'not found' "$work/libs.txt" && fail "$name: a library is missing: $(grep 'not found' "$work/libs.txt")"
  heavy=$(awk '{ print $1 }' "$work/libs.txt" | grep -E '^lib(Poco[A-Za-z0-9]*|ssl|crypto|pcre[0-9a-z-]*)\.so' | tr '\n' ' ')
  if [ -n "$heavy" ]; then
    echo "$name needs $heavy"
    heavy_ones="$heavy_ones $name"
    continue
  fi
  echo "ok: $name: $(grep -c '=>' "$work/libs.txt") shared libraries, none of POCO, OpenSSL or pcre"
done
[ -z "$heavy_ones" ] || fail "these programs load the HTTP stack:$heavy_ones"
echo "light programs: all checks passed"
