# Sourced by the host tests (after work.sh): sigint_ends_host NAME
# PROGRAM [ARGS...] starts the host on an open, empty input in the current
# folder with a private TMPDIR, waits for "ready", sends SIGINT and checks
# that the host ended in order ("ended" last, exit 0) and that its per-run
# folder went with it.
sigint_ends_host() {
  name=$1
  shift
  mkdir -p "$PWD/stoptmp"
  rm -f stop.in
  mkfifo stop.in
  # (A script starts background commands with SIGINT ignored; env gives the
  # program SIGINT's default back, as a terminal's Ctrl-C finds it.)
  TMPDIR="$PWD/stoptmp" env --default-signal=INT "$@" <stop.in >stop.txt 2>&1 &
  pid=$!
  exec 8>stop.in
  for i in $(seq 300); do grep -qx "ready" stop.txt && break; sleep 0.1; done
  [ -n "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || { kill "$pid"; fail "$name: no per-run folder: $(cat stop.txt)"; }
  kill -INT "$pid"
  code=0
  wait_step "SIGINT ends the $name" 120 "$pid" || code=$?
  exec 8>&-
  [ $code -eq 0 ] && [ "$(tail -n 1 stop.txt)" = "ended" ] || fail "stopped $name: exit $code: $(cat stop.txt)"
  [ -z "$(find stoptmp -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "SIGINT left the $name's per-run folder"
  echo "ok: SIGINT ends the $name in order and its per-run folder goes"
}
