# Sourced by the host tests (after work.sh): answers_lines_at_once
# NAME LINE PATTERN PROGRAM [ARGS...] starts the host on an open input in the
# current folder, waits for "ready", writes LINE three times in one write
# and checks that three answers matching PATTERN (grep -c) come while the
# input stays open; then ends the host with ":quit". host_start,
# host_send, host_awaits and host_end (below) drive a host line by line.
answers_lines_at_once() {
  name=$1
  line=$2
  pattern=$3
  shift 3
  rm -f lines.in
  mkfifo lines.in
  "$@" <lines.in >lines.txt 2>&1 &
  pid=$!
  exec 7>lines.in
  for i in $(seq 300); do grep -qx "ready" lines.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  printf '%s\n%s\n%s\n' "$line" "$line" "$line" >three.txt
  # cat writes the three lines with one write.
  to_host "$name answers lines at once" "$pid" lines.txt 7 cat three.txt
  answers=0
  for i in $(seq 300); do
    answers=$(grep -c "$pattern" lines.txt)
    [ "$answers" -ge 3 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  to_host "$name answers lines at once" "$pid" lines.txt 7 printf ':quit\n'
  exec 7>&-
  wait_step "$name answers lines at once" 120 "$pid"
  [ "$answers" -eq 3 ] || fail "$name: $answers answers to three lines written at once: $(cat lines.txt)"
  echo "ok: the $name answers three lines written at once while its input stays open"
}

# A host driven line by line, for rows that need a load done before their
# next line: the host lives in real time, so such a row waits for the load's
# own line, never a fixed time.
# host_start OUT PROGRAM [ARGS...] starts the host in the background on an
# open input (the pipe host.in of the work folder, held on descriptor 6),
# its output (both streams) in OUT, emptied first so that no wait reads a
# line of the run before; its process id in $host_pid.
host_start() {
  host_out=$1
  shift
  rm -f "$work/host.in"
  mkfifo "$work/host.in"
  : >"$host_out"
  "$@" <"$work/host.in" >"$host_out" 2>&1 &
  host_pid=$!
  exec 6>"$work/host.in"
}
# host_send NAME LINE...: writes each LINE to the host's input (to_host).
host_send() {
  host_name=$1
  shift
  to_host "$host_name" "$host_pid" "$host_out" 6 printf '%s\n' "$@"
}
# host_awaits NAME PATTERN [SECONDS]: waits for a line of the host's output
# that matches PATTERN (grep -E): the page call a load makes once it is
# done, as the host prints it. A host that ended without it fails the test
# naming NAME, with its output; so does one still without it after SECONDS
# (120), after the state and stacks of its threads, and it is stopped.
host_awaits() {
  awaits_start=$(date +%s)
  while ! grep -qE -- "$2" "$host_out" 2>/dev/null; do
    if ! kill -0 "$host_pid" 2>/dev/null; then
      grep -qE -- "$2" "$host_out" 2>/dev/null && return 0
      fail "$1: the host ended without a line $2: $(cat "$host_out")"
    fi
    if [ $(($(date +%s) - awaits_start)) -ge "${3:-120}" ]; then
      echo "step $1: the threads of process $host_pid:" >&5
      thread_states "$host_pid" >&5
      kill "$host_pid" 2>/dev/null
      fail "step $1: no line $2 after ${3:-120} s: $(cat "$host_out")"
    fi
    sleep 0.05
  done
}
# host_end NAME [SECONDS]: ends the host's input and waits for the host to
# end (wait_step, SECONDS 120); answers its exit code.
host_end() {
  exec 6>&-
  wait_step "$1" "${2:-120}" "$host_pid"
}
