# The start the tool tests share, sourced by them: a private work folder
# in $work, removed when the test ends, and fail, which ends the test
# with its reason.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A step that outlives its limit ends the whole test, also from a pipeline
# or a command substitution, which run in subshells of their own.
trap 'exit 1' TERM
fail() {
  echo "FAILED: $*"
  exit 1
}

# Every program a test runs has a time limit that names its step, so that a
# hang says where it was. The test's own output, which the calls'
# redirections leave alone, is kept on descriptor 5 for that message.
exec 5>&1
# Where gdb is there, the command of a step runs under a small shell that
# gives it a session and process group of its own and, stopped at the
# limit, prints the stacks of every thread of each process in that group,
# then stops them.
step_stacks='
name=$1
shift
setsid "$@" 0<&4 4<&- 5>&- &
group=$!
trap "
  for process in \$(pgrep -g $group); do
    echo \"step \$name: the stacks of process \$process, \$(tr \"\\\\0\" \" \" </proc/\$process/cmdline):\"
    gdb -p \$process -batch -ex \"thread apply all bt\" </dev/null 2>&1 | grep -E \"^(Thread|#)\"
  done >&5
  kill -s TERM -- -$group
  sleep 10
  kill -s KILL -- -$group 2>/dev/null
  exit 124" TERM
wait $group'
# run_step NAME SECONDS COMMAND [ARGS...] runs COMMAND with the input and
# output the call gives it and answers its exit code. Past SECONDS it is
# stopped (SIGTERM, then SIGKILL 30 s later, with the processes it started)
# and the test fails: "step NAME: still running after SECONDS s".
run_step() {
  step_name=$1
  step_limit=$2
  shift 2
  step_start=$(date +%s)
  step_code=0
  if command -v gdb >/dev/null 2>&1; then
    timeout --foreground -k 30 "$step_limit" sh -c "$step_stacks" run_step "$step_name" "$@" 4<&0 || step_code=$?
  else
    timeout -k 30 "$step_limit" "$@" 5>&- || step_code=$?
  fi
  if { [ "$step_code" -eq 124 ] || [ "$step_code" -eq 137 ]; } &&
    [ $(($(date +%s) - step_start)) -ge "$step_limit" ]; then
    echo "FAILED: step $step_name: still running after $step_limit s" >&5
    kill -s TERM $$
    exit 1
  fi
  return "$step_code"
}
# wait_step NAME SECONDS PID waits for a program started in the background
# (PID, its $!) and answers its exit code; past SECONDS it is stopped and
# the test fails as for run_step.
wait_step() {
  step_name=$1
  step_limit=$2
  step_pid=$3
  step_start=$(date +%s)
  while kill -0 "$step_pid" 2>/dev/null; do
    if [ $(($(date +%s) - step_start)) -ge "$step_limit" ]; then
      echo "FAILED: step $step_name: still running after $step_limit s" >&5
      if command -v gdb >/dev/null 2>&1; then
        echo "step $step_name: the stacks of process $step_pid:" >&5
        gdb -p "$step_pid" -batch -ex 'thread apply all bt' </dev/null 2>&1 | grep -E '^(Thread|#)' >&5
      fi
      kill -s TERM "$step_pid" 2>/dev/null
      sleep 10
      kill -s KILL "$step_pid" 2>/dev/null
      kill -s TERM $$
      exit 1
    fi
    sleep 0.1
  done
  wait "$step_pid"
}
