# Sourced by the host tests (after work.sh): answers_lines_at_once
# NAME LINE PATTERN PROGRAM [ARGS...] starts the host on an open input in the
# current folder, waits for "ready", writes LINE three times in one write
# and checks that three answers matching PATTERN (grep -c) come while the
# input stays open; then ends the host with ":quit".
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
