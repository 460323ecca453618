# Sourced by the host tests (after work.sh): sigint_ends_host NAME
# PROGRAM [ARGS...] starts the host on an open, empty input in the current
# folder with a private TMPDIR, waits for "ready", sends SIGINT and checks
# that the host ended in order ("ended" last, exit 0) and that its per-run
# folder went with it.
sigint_ends_host() {
  name=$1
  shift
  start_ready_host "$name" "$@"
  [ -n "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || { kill "$pid"; fail "$name: no per-run folder: $(cat stop.txt)"; }
  kill -INT "$pid"
  code=0
  wait_stop "SIGINT ends the $name" 120 "$pid" || code=$?
  exec 8>&-
  [ $code -eq 0 ] && [ "$(tail -n 1 stop.txt)" = "ended" ] || fail "stopped $name: exit $code: $(cat stop.txt)"
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIGINT left the $name's per-run folder"
  echo "ok: SIGINT ends the $name in order and its per-run folder goes"
}

# not_ready NAME: the host never said "ready": the test fails with its exit
# code where it ended, else with the state and stack of its threads, which
# name where its start waits, once it is stopped.
not_ready() {
  if ! kill -0 "$pid" 2>/dev/null; then
    code=0
    wait "$pid" || code=$?
    rm -f "$work/step-states.txt"
    fail "$1: ended before it said ready: exit $code: $(cat stop.txt)"
  fi
  {
    echo "$1: the threads of the host that never said ready:"
    thread_states "$pid"
  } >"$work/step-states.txt"
  kill "$pid" 2>/dev/null
  fail "$1: not ready: $(cat stop.txt)"
}

# start_ready_host NAME PROGRAM [ARGS...] starts the host in the current
# folder with a private TMPDIR (./stoptmp), its input open on descriptor 8
# and its output in stop.txt, and waits (up to 120 s) for its "ready"; pid
# is its process.
start_ready_host() {
  name=$1
  shift
  mkdir -p "$PWD/stoptmp"
  rm -f stop.in
  mkfifo stop.in
  # The last row's output goes first: the host's own redirection empties
  # stop.txt only once it has opened stop.in, after the open below returned,
  # and a wait reading the last row's "ready" in between would go on before
  # this host is ready (or find none the moment it is emptied).
  : >stop.txt
  # (A script starts background commands with SIGINT ignored, and a test
  # run under nohup has SIGHUP ignored; env gives the program their
  # defaults back, as a terminal finds them.)
  TMPDIR="$PWD/stoptmp" env --default-signal=INT,HUP "$@" <stop.in >stop.txt 2>&1 &
  pid=$!
  exec 8>stop.in
  for i in $(seq 1200); do grep -qx "ready" stop.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  grep -qx "ready" stop.txt || { not_ready "$name"; }
}

# stop_during_load NAME STOP LIMIT SCENE PROGRAM [ARGS...] starts the host
# as sigint_ends_host does, has its page load SCENE (a file of the current
# folder) with the download and scene events on and, once the page was
# told that SCENE was downloaded (the host then loads it), stops it by
# STOP: a signal (INT, TERM or HUP) or a last input line (":quit"). The
# host must end in order ("ended" last, exit 0, its per-run folder gone)
# within LIMIT s of the stop and before the load could end: the page is
# never told the scene loaded, nor that it failed. stop_ms is the time from
# the stop to the end.
stop_during_load() {
  name=$1
  how=$2
  limit=$3
  scene=$4
  shift 4
  start_ready_host "$name" "$@"
  to_host "$how: $name" "$pid" stop.txt 8 printf '%s\n' "EventManager().SetEventEnabled(1,1)" \
    "EventManager().SetEventEnabled(13,1)" "EventManager().SetEventEnabled(15,1)" "Viewer().LoadScene('$scene')"
  for i in $(seq 600); do
    grep -qx "OnFileDownloadComplete('$scene',0);" stop.txt && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qx "OnFileDownloadComplete('$scene',0);" stop.txt || { kill "$pid" 2>/dev/null; fail "$name: $scene not downloaded: $(cat stop.txt)"; }
  # The load runs from here on.
  sleep 0.3
  start=$(date +%s%N)
  case $how in
    :*) to_host "$how: $name" "$pid" stop.txt 8 printf '%s\n' "$how" ;;
    *) kill -s "$how" "$pid" ;;
  esac
  code=0
  wait_stop "$how ends the $name while it loads $scene" "$limit" "$pid" || code=$?
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  exec 8>&-
  [ $code -eq 0 ] && [ "$(tail -n 1 stop.txt)" = "ended" ] || fail "$how: $name: exit $code: $(cat stop.txt)"
  ! grep -q "^OnSceneLoad(\|^OnError(" stop.txt || fail "$how: $name: the page heard of the stopped load: $(cat stop.txt)"
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "$how left the $name's per-run folder"
  echo "ok: $how ends the $name $stop_ms ms after it came, while it loads $scene"
}

# anonymous_kb PID: the anonymous memory a running process holds (what it
# allocated, not the libraries and files it maps), in KB; empty once it is
# gone.
anonymous_kb() {
  sed -n 's/^RssAnon:[^0-9]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null
}

# wait_for_growth PID KB FILE: waits until process PID has a file named
# FILE open (the load that decodes its image began: the program runs and
# is past its start), then until it holds KB more anonymous memory than
# then (the image's pixels, decoded row by row into it); false when it
# ended first or 120 s passed.
wait_for_growth() {
  for i in $(seq 6000); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q -- "/$3\$" && break
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.02
  done
  growth_base=$(anonymous_kb "$1")
  [ -n "$growth_base" ] || return 1
  for i in $(seq 6000); do
    growth_now=$(anonymous_kb "$1")
    [ -n "$growth_now" ] || return 1
    [ "$growth_now" -ge $((growth_base + $2)) ] && return 0
    sleep 0.02
  done
  return 1
}

# send_commands COMMANDS: sends the lines of COMMANDS to the host on
# descriptor 8 in turn; a line "?TEXT" instead waits (up to 120 s) until
# the host said TEXT, a line of its own in stop.txt.
send_commands() {
  while IFS= read -r command; do
    case $command in
      \?*)
        for i in $(seq 1200); do grep -qxF "${command#?}" stop.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        grep -qxF "${command#?}" stop.txt || { kill "$pid" 2>/dev/null; fail "$name: never said ${command#?}: $(cat stop.txt)"; }
        ;;
      *) to_host "$name" "$pid" stop.txt 8 printf '%s\n' "$command" ;;
    esac
  done <<END_OF_COMMANDS
$1
END_OF_COMMANDS
}

# stop_during_decode NAME STOP LIMIT COMMANDS FILE PROGRAM [ARGS...] starts
# the host as stop_during_load does, sends it the page's COMMANDS (as
# send_commands does) with the load, download and error events on, and
# once it holds 100 MB more than when it opened FILE (an image of hundreds
# of megabytes decoding, wait_for_growth) stops it by STOP: a signal or a
# last input line (":quit"). The host must end in order ("ended" last,
# exit 0, its per-run folder gone) within LIMIT s of the stop; the page
# never hears of an error, nor of a load after the decode began. stop_ms
# is the time from the stop to the end.
stop_during_decode() {
  name=$1
  how=$2
  limit=$3
  commands=$4
  file=$5
  shift 5
  start_ready_host "$name" "$@"
  to_host "$how: $name" "$pid" stop.txt 8 printf '%s\n' "EventManager().SetEventEnabled(1,1)" \
    "EventManager().SetEventEnabled(13,1)" "EventManager().SetEventEnabled(15,1)"
  send_commands "$commands"
  wait_for_growth "$pid" 102400 "$file" || { kill "$pid"; fail "$how: $name: no image decoding: $(cat stop.txt)"; }
  loads=$(grep -c "^OnSceneLoad(" stop.txt)
  start=$(date +%s%N)
  case $how in
    :*) to_host "$how: $name" "$pid" stop.txt 8 printf '%s\n' "$how" ;;
    *) kill -s "$how" "$pid" ;;
  esac
  code=0
  wait_stop "$how ends the $name while it decodes an image" "$limit" "$pid" || code=$?
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  exec 8>&-
  [ $code -eq 0 ] && [ "$(tail -n 1 stop.txt)" = "ended" ] || fail "$how: $name: exit $code: $(cat stop.txt)"
  [ "$(grep -c "^OnSceneLoad(" stop.txt)" -eq "$loads" ] && ! grep -q "^OnError(" stop.txt ||
    fail "$how: $name: the page heard of the stopped decode: $(cat stop.txt)"
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "$how left the $name's per-run folder"
}
