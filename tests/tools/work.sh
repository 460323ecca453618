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
  # The threads of a program that stood still in the wait before (see
  # wait_stop) name where it waited.
  [ -s "$work/step-states.txt" ] && cat "$work/step-states.txt"
  exit 1
}

# Every program a test runs has a time limit that names its step, so that a
# hang says where it was. The test's own output, which the calls'
# redirections leave alone, is kept on descriptor 5 for that message.
exec 5>&1
# thread_states PID prints the state of every thread of process PID, one a
# line: its id and name, its state (R runs, S sleeps, D waits in the
# kernel without a signal's break, t held by a tracer, Z ended), the kernel
# function it sleeps in (wchan), the number of the system call it is in
# (or "running") and the processor time it used, in clock ticks; then,
# where gdb is there and no tracer holds the process already (the leak
# check at a sanitized program's end), the stacks of every thread.
thread_states='
thread_states() {
  states_pid=$1
  echo "process $states_pid: $(tr "\\0" " " <"/proc/$states_pid/cmdline" 2>/dev/null)"
  for states_task in /proc/"$states_pid"/task/*; do
    states_stat=$(cat "$states_task/stat" 2>/dev/null) || continue
    states_name=${states_stat#*\(}
    states_name=${states_name%\)*}
    # The fields after the name: state ppid pgrp session tty tpgid flags
    # minflt cminflt majflt cmajflt utime stime.
    set -- ${states_stat##*\) }
    echo "  thread ${states_task##*/} ($states_name): state $1, wchan $(cat "$states_task/wchan" 2>/dev/null)," \
      "syscall $(cut -d " " -f 1 "$states_task/syscall" 2>/dev/null), cpu $((${12} + ${13})) ticks"
  done
  states_tracer=$(sed -n "s/^TracerPid:[^0-9]*//p" "/proc/$states_pid/status" 2>/dev/null)
  if command -v gdb >/dev/null 2>&1 && [ "${states_tracer:-0}" = 0 ]; then
    gdb -p "$states_pid" -batch -ex "thread apply all bt" </dev/null 2>&1 | grep -E "^(Thread|#)"
  fi
}'
eval "$thread_states"
# Where gdb is there, the command of a step runs under a small shell that
# gives it a session and process group of its own and, stopped at the
# limit, prints the state and stacks of every thread of each process in
# that group, then stops them.
step_stacks="$thread_states"'
name=$1
shift
setsid "$@" 0<&4 4<&- 5>&- &
group=$!
trap "
  for process in \$(pgrep -g $group); do
    echo \"step \$name: the threads of process \$process:\"
    thread_states \$process
  done >&5
  kill -s TERM -- -$group
  sleep 10
  kill -s KILL -- -$group 2>/dev/null
  exit 124" TERM
wait $group'
# own_user_folders: the run's user folders (HOME and the XDG ones) in the
# work folder, no display, and the work folder as the current one.
own_user_folders() {
  mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache"
  HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
  export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  unset DISPLAY
  cd "$work" || fail "no work folder"
}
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
# process_ticks PID: the processor time all threads of process PID used,
# in clock ticks; empty once it is gone.
process_ticks() {
  read -r ticks_stat 2>/dev/null <"/proc/$1/stat" || return 0
  set -- ${ticks_stat##*\) }
  echo $((${12} + ${13}))
}

# wait_step NAME SECONDS PID waits for a program started in the background
# (PID, its $!) and answers its exit code; past SECONDS it is stopped and
# the test fails as for run_step, after the state and stacks of its
# threads (thread_states).
wait_step() {
  wait_program "$@"
}

# wait_stop NAME SECONDS PID waits as wait_step does for a program that was
# just asked to stop. Once it has stood still for 5 s (its threads used
# less than 50 ms of processor time in that time: a program stuck right
# after the stop stands still from it), and so before its own deadline
# cuts it (tools/ProgramEnd.h: 10 s), the state and stacks of its threads
# are taken (thread_states) into $work/step-states.txt, which fail prints:
# a stop that went wrong names its wait. The time taking them holds the
# program does not count towards SECONDS.
wait_stop() {
  wait_program "$1" "$2" "$3" 5
}

# wait_program NAME SECONDS PID [STILL]: wait_step and, with STILL, wait_stop
# taking the threads' states once the program stood still for STILL s.
wait_program() {
  step_name=$1
  step_limit=$2
  step_pid=$3
  step_still=${4:-0}
  rm -f "$work/step-states.txt"
  step_start=$(date +%s%N)
  # The time thread_states held the program, in ms.
  step_held=0
  step_mark=$step_start
  step_mark_ticks=$(process_ticks "$step_pid")
  while kill -0 "$step_pid" 2>/dev/null; do
    step_now=$(date +%s%N)
    step_ms=$(((step_now - step_start) / 1000000 - step_held))
    if [ "$step_ms" -ge $((step_limit * 1000)) ]; then
      echo "FAILED: step $step_name: still running after $step_limit s" >&5
      echo "step $step_name: the threads of process $step_pid:" >&5
      thread_states "$step_pid" >&5
      kill -s TERM "$step_pid" 2>/dev/null
      sleep 10
      kill -s KILL "$step_pid" 2>/dev/null
      kill -s TERM $$
      exit 1
    fi
    step_ticks=$(process_ticks "$step_pid")
    if [ -n "$step_ticks" ] && [ -n "$step_mark_ticks" ] && [ $((step_ticks - step_mark_ticks)) -ge 5 ]; then
      step_mark=$step_now
      step_mark_ticks=$step_ticks
    elif [ "$step_still" -gt 0 ] && [ $(((step_now - step_mark) / 1000000)) -ge $((step_still * 1000)) ]; then
      echo "step $step_name: stood still for $step_still s, $((step_ms / 1000)) s after it began: its threads were taken" >&5
      {
        echo "step $step_name: stood still for $step_still s, $((step_ms / 1000)) s after it began; the threads of process $step_pid:"
        thread_states "$step_pid"
      } >"$work/step-states.txt"
      step_held=$((step_held + ($(date +%s%N) - step_now) / 1000000))
      # Once for each wait.
      step_still=0
    fi
    sleep 0.1
  done
  wait "$step_pid"
}

# to_host NAME PID OUT FD COMMAND [ARGS...] runs COMMAND (printf, cat) with
# its output on descriptor FD, the input pipe of the host program PID (a
# background command of this shell) whose output is in file OUT. A host that
# ended early leaves the pipe without a reader: the write, with SIGPIPE
# ignored for it alone, fails rather than ending the whole test without a
# word, and the test fails naming NAME, with the host's exit code and output.
to_host() {
  to_host_name=$1
  to_host_pid=$2
  to_host_out=$3
  to_host_fd=$4
  shift 4
  to_host_error=$( (trap '' PIPE; "$@" >&"$to_host_fd") 2>&1) && return 0
  to_host_code=0
  wait_step "$to_host_name: the end of the host that no longer reads its input" 30 "$to_host_pid" || to_host_code=$?
  fail "$to_host_name: the host ended before it read its input ($to_host_error): exit $to_host_code: $(cat "$to_host_out")"
}

# private_tmp DIR [PATH...] (root only): $in_tmp runs a command in a mount
# namespace of its own whose /tmp is DIR, a fresh root-owned folder of mode
# 1777, so that a row never sees the machine's /tmp nor another row's. The
# work folder and each PATH the row needs (its programs, its scripts) are
# reached by their own paths there too: the folder (or file) right below
# /tmp that holds one, wherever the checkout, the build or the work folder
# lie, is bound in at its own name, both as the path is given and with its
# links resolved (a checkout reached by a link below /tmp is reached by the
# link's name and by its target's). Answers 1, with the reason in
# $tmp_skip, where one of them cannot be reached there. With PIDFILE set,
# the command's process id is written there. $in_tmp is split into words
# where it is used, and the work folder's path may hold a space: its script
# is read from descriptor 9, and the folders it needs are handed over in
# the environment.
private_tmp() {
  tmp_dir=$1
  shift
  mkdir -p "$tmp_dir"
  chmod 1777 "$tmp_dir"
  : >"$work/in_tmp.binds"
  for tmp_need in "$work" "$@"; do
    tmp_real=$(readlink -f -- "$tmp_need") || tmp_real=""
    for tmp_path in "$tmp_need" "$tmp_real"; do
      case $tmp_path in /tmp/?*) ;; *) continue ;; esac
      tmp_top=${tmp_path#/tmp/}
      tmp_top=${tmp_top%%/*}
      # A path as given may name /tmp itself (/tmp//x, /tmp/../x): that is
      # no entry below it.
      case $tmp_top in '' | . | ..) continue ;; esac
      [ -e "/tmp/$tmp_top" ] || continue
      grep -qxF -- "$tmp_top" "$work/in_tmp.binds" && continue
      printf '%s\n' "$tmp_top" >>"$work/in_tmp.binds"
      if [ -d "/tmp/$tmp_top" ]; then mkdir -p "$tmp_dir/$tmp_top"; else : >"$tmp_dir/$tmp_top"; fi
    done
  done
  cat >"$work/in_tmp.sh" <<'END'
set -e
work=$in_tmp_work
dir=$in_tmp_dir
unset in_tmp_work in_tmp_dir
exec 9<&-
mount --make-rprivate /
while IFS= read -r top; do mount --bind "/tmp/$top" "$dir/$top"; done <"$work/in_tmp.binds"
mount --rbind "$dir" /tmp
[ -z "${PIDFILE:-}" ] || echo $$ >"$PIDFILE"
exec "$@"
END
  exec 9<"$work/in_tmp.sh"
  in_tmp_work=$work
  in_tmp_dir=$tmp_dir
  export in_tmp_work in_tmp_dir
  in_tmp="unshare -m sh /dev/fd/9"
  tmp_skip=$($in_tmp sh -c 'for need do [ -e "$need" ] || { echo "$need cannot be reached in a private /tmp"; exit 1; }; done' \
    sh "$work" "$@" 2>&1) && return 0
  tmp_skip=${tmp_skip:-"no private /tmp can be made"}
  return 1
}
