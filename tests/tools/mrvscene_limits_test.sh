#!/bin/sh
# Scene files that cost far more to load than they hold, each loaded within
# one budget for the whole load. Refused as beyond the load limits: a
# record past the load's byte budget, a plan claiming 5,000,000 points (all
# of them there), plans of long walls in two and in eight plan tools, and
# four floors of a hundred 64-spoke stars. Damaged: a record of zeros
# within the budget. Loaded whole: the sample with 500 MB of zeros after
# each of its three images, a record with a 400 MB section no reader knows,
# and the sample with its record, or an image entry, unpacking short of the
# size it states. Each with mrvscene's peak memory under 100 MB, then the
# same under a 512 MB address-space limit, without an abort. Under
# AddressSanitizer, which needs a vast address space of its own and takes
# most of 100 MB for itself, an RSS limit of 512 MB stands in for the
# address-space limit, and the peak may pass that of printing a small scene
# by 32 MB at most (64 MB for the plans, whose elements are read before
# they are refused). mrvplan and mrvview name the same reason for the same
# file.
# Usage: mrvscene_limits_test.sh MRVSCENE BIG_CONTENT SANITIZED(0|1) MRVPLAN MRVVIEW
set -eu
tool=$1
maker=$2
sanitized=$3
plan=$4
view=$5
. "$(dirname "$0")/work.sh"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

run_step "making the record past the budget" 120 "$maker" zeros "$work/past-budget.mrv" 600 || fail "making the record past the budget"
run_step "making the record of zeros" 120 "$maker" zeros "$work/zeros.mrv" 300 || fail "making the record of zeros"
run_step "making the 5,000,000-point record" 120 "$maker" points "$work/points.mrv" 5000000 || fail "making the 5,000,000-point record"
run_step "making the walls in two tools" 120 "$maker" walls "$work/two-tools.mrv" 2 6000 || fail "making the walls in two tools"
run_step "making the walls in eight tools" 120 "$maker" walls "$work/eight-tools.mrv" 8 4000 || fail "making the walls in eight tools"
run_step "making the stars" 120 "$maker" stars "$work/stars.mrv" 4 100 64 || fail "making the stars"
run_step "making the skipped section" 120 "$maker" skip "$work/skipped.mrv" 400 || fail "making the skipped section"
run_step "sample" 120 "$tool" sample "$work/sample.mrv" >/dev/null || fail "sample"
run_step "padding the images" 120 "$maker" pad "$work/sample.mrv" "$work/padded.mrv" 3 500 || fail "padding the images"
run_step "restating the record" 120 "$maker" restate "$work/sample.mrv" "$work/short-record.mrv" sample.M3D 1000 || fail "restating the record"
run_step "restating an image" 120 "$maker" restate "$work/sample.mrv" "$work/short-image.mrv" Checker.M2D 1000 || fail "restating an image"
run_step "sample info" 120 "$tool" info "$work/sample.mrv" | tail -n +2 >"$work/sample-info.txt" || fail "sample info"

# peak_of REPORT: the peak in KB of a run's report.
peak_of() {
  printf '%s\n' "$1" | tail -n 1 | sed -n 's/^exit -*[0-9]* peak_kb \([0-9]*\)$/\1/p'
}

bound=102400
base=0
if [ "$sanitized" = 1 ]; then
  base=$(peak_of "$(run_step "peak of the sample" 120 "$maker" run 0 "$tool" info "$work/sample.mrv" 2>/dev/null)")
  [ -n "$base" ] || fail "no peak for the sample"
  echo "ok: printing the sample takes $base KB; the bound is $((base + 32768)) KB, for the plans $((base + 65536)) KB"
fi

# check FILE CODE MESSAGE LIMIT_MB [PLANS]: mrvscene info FILE exits with
# CODE and prints MESSAGE after "mrvscene: FILE" (nothing when CODE is 0,
# and then what it prints of the sample, for a file made from it).
check() {
  file=$1
  expected=$2
  message=$3
  limit=$4
  if [ "$sanitized" = 1 ]; then
    margin=32768
    [ -z "${5:-}" ] || margin=65536
    bound=$((base + margin))
  fi
  if [ "$sanitized" = 1 ] && [ "$limit" -gt 0 ]; then
    report=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=$limit" \
      run_step "$file (limit $limit MB)" 120 "$maker" run 0 "$tool" info "$work/$file" 2>"$work/err.txt")
  else
    report=$(run_step "$file (limit $limit MB)" 120 "$maker" run "$limit" "$tool" info "$work/$file" 2>"$work/err.txt")
  fi
  line=$(printf '%s\n' "$report" | tail -n 1)
  code=$(echo "$line" | sed -n 's/^exit \(-*[0-9]*\) peak_kb [0-9]*$/\1/p')
  peak=$(peak_of "$line")
  [ -n "$code" ] && [ -n "$peak" ] || fail "$file: no report ($report)"
  [ "$code" -eq "$expected" ] || fail "$file (limit $limit MB): exit code $code: $(cat "$work/err.txt")"
  if [ "$expected" -eq 0 ]; then
    [ ! -s "$work/err.txt" ] || fail "$file (limit $limit MB): message $(cat "$work/err.txt")"
    case $file in
    padded.mrv | short-*.mrv)
      printf '%s\n' "$report" | sed '$d' | tail -n +2 | cmp -s - "$work/sample-info.txt" ||
        fail "$file (limit $limit MB): does not load as the sample does"
      ;;
    esac
  else
    [ "$(cat "$work/err.txt")" = "mrvscene: $work/$file$message" ] ||
      fail "$file (limit $limit MB): message $(cat "$work/err.txt")"
  fi
  [ "$peak" -lt "$bound" ] || fail "$file (limit $limit MB): peak memory $peak KB"
  echo "ok: $file (limit $limit MB): exit $code $(cat "$work/err.txt"), peak $peak KB"
}

for limit in 0 512; do
  check past-budget.mrv 1 ": beyond the load limits" "$limit"
  check points.mrv 1 ": beyond the load limits" "$limit"
  check zeros.mrv 1 " is not a scene file or is damaged" "$limit"
  check two-tools.mrv 1 ": beyond the load limits" "$limit" plans
  check eight-tools.mrv 1 ": beyond the load limits" "$limit" plans
  check stars.mrv 1 ": beyond the load limits" "$limit" plans
  check padded.mrv 0 "" "$limit"
  check skipped.mrv 0 "" "$limit"
  check short-record.mrv 0 "" "$limit"
  check short-image.mrv 0 "" "$limit"
done

# mrvplan and mrvview give the same reason.
run_step "mrvplan of the stars" 120 "$plan" load "$work/stars.mrv" >/dev/null 2>"$work/err.txt" && fail "mrvplan loaded the stars"
[ "$(cat "$work/err.txt")" = "mrvplan: $work/stars.mrv: beyond the load limits" ] ||
  fail "mrvplan: $(cat "$work/err.txt")"
run_step "mrvview of the stars" 120 "$view" --out "$work/stars.png" "$work/stars.mrv" >/dev/null 2>"$work/err.txt" && fail "mrvview drew the stars"
[ "$(cat "$work/err.txt")" = "mrvview: $work/stars.mrv: beyond the load limits" ] ||
  fail "mrvview: $(cat "$work/err.txt")"
[ ! -e "$work/stars.png" ] || fail "mrvview wrote an image"
echo "ok: mrvplan and mrvview: beyond the load limits"

# Plans whose walls tell that they would build more nodes than a load may
# are refused as they are read, before their build: a 70 x 70 grid with
# doors, an 80 x 80 grid and 3,000 squares standing apart, in all three
# programs.
run_step "making the 70 x 70 grid" 120 "$maker" grid "$work/grid70.mrv" 70 1 || fail "making the 70 x 70 grid"
run_step "making the 80 x 80 grid" 120 "$maker" grid "$work/grid80.mrv" 80 0 || fail "making the 80 x 80 grid"
run_step "making the squares" 120 "$maker" squares "$work/squares.mrv" 3000 || fail "making the squares"
for file in grid70.mrv grid80.mrv squares.mrv; do
  check "$file" 1 ": beyond the load limits" 0 plans
  run_step "mrvplan of $file" 120 "$plan" load "$work/$file" >/dev/null 2>"$work/err.txt" && fail "mrvplan loaded $file"
  [ "$(cat "$work/err.txt")" = "mrvplan: $work/$file: beyond the load limits" ] || fail "mrvplan: $(cat "$work/err.txt")"
done

# A scene given as a web URL that is beyond the load limits says so, as for
# a file (a server of the work folder on 127.0.0.1, when python3 is there).
if command -v python3 >/dev/null 2>&1; then
  mkdir "$work/www"
  cp "$work/points.mrv" "$work/www/points.mrv"
  (cd "$work/www" && exec python3 -u -m http.server --bind 127.0.0.1 0 >"$work/server.txt" 2>&1) &
  server=$!
  i=0
  while ! grep -q "port [0-9]" "$work/server.txt" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "server: $(cat "$work/server.txt")"
    sleep 0.1
  done
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.txt" | head -n 1)
  url="http://127.0.0.1:$port/points.mrv"
  code=0
  run_step "mrvview of $url" 120 "$view" --out "$work/web.png" "$url" >"$work/out.txt" 2>"$work/err.txt" || code=$?
  kill "$server"
  wait "$server" 2>/dev/null || true
  [ "$code" -eq 1 ] || fail "mrvview $url: exit $code"
  [ "$(cat "$work/err.txt")" = "mrvview: $url: beyond the load limits" ] || fail "mrvview $url: $(cat "$work/err.txt")"
  [ ! -e "$work/web.png" ] || fail "mrvview wrote an image for $url"
  echo "ok: mrvview $url: beyond the load limits"
else
  echo "ok: no python3, the web case skipped"
fi

# What needs the real allocator (the sanitizer's ends the process when
# memory runs out, and measures its own): a plan with three images of
# 7,600 x 7,600 (495 MiB of pixels) is refused under a gigabyte of peak
# memory; a 30 x 30 grid with doors, printed by mrvscene info and
# reported by mrvplan load --geometry under a small address space, ends
# with a message and exit 1, never an abort; and mrvscene's image check,
# when an image cannot be decoded for want of memory, says the file is
# beyond the load limits, not that the image is damaged.
if [ "$sanitized" = 0 ]; then
  run_step "making the images" 120 "$maker" image "$work/sample.mrv" "$work/images.mrv" 3 7600 || fail "making the images"
  run_step "adding the plan" 120 "$maker" addplan "$work/images.mrv" "$work/plan-images.mrv" 60 1 || fail "adding the plan"
  bound=1048576
  check plan-images.mrv 1 ": beyond the load limits" 0
  # The three images load in 520 MB; under 600 MB of address space the
  # check cannot decode a fourth.
  check images.mrv 1 ": beyond the load limits" 600
  # Each program's peak without a limit, then address-space limits from 8
  # to 16 MB above it (its 8 MB reserve and what it maps besides), a
  # quarter of a megabyte apart: somewhere there the load fits and its
  # report does not. Each run ends whole: its report, or exit 1 with one
  # line.
  run_step "making the 30 x 30 grid" 120 "$maker" grid "$work/grid30.mrv" 30 1 || fail "making the 30 x 30 grid"
  for program in "$tool" "$plan"; do
    name=$(basename "$program")
    if [ "$program" = "$tool" ]; then
      set -- "$program" info "$work/grid30.mrv"
    else
      set -- "$program" load "$work/grid30.mrv" --geometry
    fi
    peak=$(peak_of "$(run_step "peak of $name" 120 "$maker" run 0 "$@")")
    [ -n "$peak" ] || fail "$name: no peak"
    limit=$((peak + 8192))
    ends=""
    while [ "$limit" -le $((peak + 16384)) ]; do
      run_step "$name under $limit KB" 120 "$maker" runk "$limit" "$@" >"$work/out.txt" 2>"$work/err.txt" || true
      code=$(tail -n 1 "$work/out.txt" | sed -n 's/^exit \(-*[0-9]*\) peak_kb [0-9]*$/\1/p')
      case $code in
      0) [ ! -s "$work/err.txt" ] || fail "$name under $limit KB: exit 0 with $(cat "$work/err.txt")" ;;
      1) grep -qx "$name: $work/grid30.mrv: \(beyond the load limits\|out of memory\)" "$work/err.txt" ||
        fail "$name under $limit KB: $(cat "$work/err.txt")" ;;
      *) fail "$name under $limit KB: exit $code: $(tail -c 300 "$work/err.txt")" ;;
      esac
      case " $ends " in *" $code:$(cut -d: -f3 "$work/err.txt") "*) ;; *) ends="$ends $code:$(cut -d: -f3 "$work/err.txt")" ;; esac
      limit=$((limit + 256))
    done
    echo "ok: $name grid30.mrv under limits just above its peak of $peak KB ends whole:$ends"
  done
  # The same for saves: mrvscene resave of the grid, under limits a
  # megabyte apart from 8 to 16 MB above its peak, then 64 KB apart across
  # the limits where it runs out (from the last where the load did not fit
  # to the first where the resave was whole), where a removal round, a
  # clean-up or an image encoder can be the one to run out.
  # Each ends with its file written or with exit 1 and one line, OUT as it
  # was and no work file beside it; never an abort or a crash.
  peak=$(peak_of "$(run_step "peak of resave" 120 "$maker" run 0 "$tool" resave "$work/grid30.mrv" "$work/resaved.mrv")")
  [ -n "$peak" ] || fail "resave: no peak"
  ends=""
  # resave_under LIMIT: one resave under LIMIT KB, checked; its end as
  # "CODE:MESSAGE" in $end.
  resave_under() {
    echo "the user's own file" >"$work/resaved.mrv"
    run_step "resave under $1 KB" 120 "$maker" runk "$1" "$tool" resave "$work/grid30.mrv" "$work/resaved.mrv" \
      >"$work/out.txt" 2>"$work/err.txt" || true
    code=$(tail -n 1 "$work/out.txt" | sed -n 's/^exit \(-*[0-9]*\) peak_kb [0-9]*$/\1/p')
    case $code in
    0) [ ! -s "$work/err.txt" ] || fail "resave under $1 KB: exit 0 with $(cat "$work/err.txt")" ;;
    1)
      grep -qx "mrvscene: $work/grid30.mrv: \(beyond the load limits\|out of memory\)" "$work/err.txt" ||
        fail "resave under $1 KB: $(cat "$work/err.txt")"
      [ "$(cat "$work/resaved.mrv")" = "the user's own file" ] || fail "resave under $1 KB: OUT was touched"
      ;;
    *) fail "resave under $1 KB: exit $code: $(tail -c 300 "$work/err.txt")" ;;
    esac
    ls -A "$work" | grep -q '^\.resaved' && fail "resave under $1 KB: a work file stayed"
    end="$code:$(cut -d: -f3 "$work/err.txt")"
    case " $ends " in *" $end "*) ;; *) ends="$ends $end" ;; esac
  }
  limit=$((peak + 8192))
  low=$limit
  high=""
  while [ "$limit" -le $((peak + 16384)) ]; do
    resave_under "$limit"
    case $end in *"beyond the load limits") low=$limit ;; esac
    if [ "$code" = 0 ] && [ -z "$high" ]; then high=$limit; fi
    limit=$((limit + 1024))
  done
  [ -n "$high" ] || fail "resave: not whole under $((peak + 16384)) KB"
  limit=$((low + 64))
  fine=0
  while [ "$limit" -lt "$high" ]; do
    resave_under "$limit"
    fine=$((fine + 1))
    limit=$((limit + 64))
  done
  echo "ok: mrvscene resave grid30.mrv under limits from its peak of $peak KB, $fine of them 64 KB apart from $((low + 64)) KB, ends whole:$ends"
fi
echo "mrvscene limits: all checks passed"
