# Sourced by tools/test.sh, tools/fuzz-ci.sh and .ci/run (POSIX sh): times
# the steps of a run.

# phase NAME COMMAND...: runs COMMAND (a program or a shell function) and
# prints "ci: NAME W s wall, C s cpu", C being the user and system time of
# every process it ran. A failing COMMAND ends the script (set -e).
phase() {
  phase_name=$1
  shift
  phase_mark
  phase_start_wall=$phase_wall phase_start_cpu=$phase_cpu
  "$@"
  phase_mark
  phase_print "$phase_name" "$phase_start_wall" "$phase_start_cpu"
}

# phase_mark: sets phase_wall to the wall clock and phase_cpu to the user +
# system seconds of this shell's finished children (the second line of
# `times`, which must run in this shell itself, not in a subshell).
phase_mark() {
  phase_file=${TMPDIR:-/tmp}/phase.$$
  times >"$phase_file"
  phase_cpu=$(awk 'NR == 2 {
      total = 0
      for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2] }
      printf "%.2f\n", total
    }' "$phase_file")
  rm -f "$phase_file"
  phase_wall=$(date +%s.%N)
}

# phase_print NAME WALL CPU: prints "ci: NAME W s wall, C s cpu" for the
# time since the marks WALL and CPU (phase_mark just before).
phase_print() {
  awk -v name="$1" -v w0="$2" -v c0="$3" -v w1="$phase_wall" -v c1="$phase_cpu" \
    'BEGIN { printf "ci: %s %.0f s wall, %.0f s cpu\n", name, w1 - w0, c1 - c0 }'
}
