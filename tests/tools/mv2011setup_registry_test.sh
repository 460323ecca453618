#!/bin/sh
# The installer and what stands at the registry's names: a link (to a
# store only root may read), a pipe or a folder at hkcu.reg is refused and
# named within seconds, nothing is read through the link and the install
# is undone; a lock another program holds is refused after a wait of a few
# seconds, and a SIGINT during that wait undoes the install at once. Where
# this runs as root, the registry folder and everything planted in it are
# another user's, as when root installs for them (the user holds the
# lock); else they are the user's own.
# Usage: mv2011setup_registry_test.sh TEST-INSTALLER
set -eu
installer=$1
. "$(dirname "$0")/work.sh"
chmod 755 "$work"
user=4321
# A lock holder still running when the test ends goes with it.
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
as_user() {
  if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=$user --regid=$user --clear-groups "$@"; else "$@"; fi
}

# A fresh root: HOME, TMPDIR and the XDG folders, the registry folder made
# (the user's where this runs as root); $reg is the user's store.
new_root() {
  root=$work/$1
  mkdir -p "$root/home" "$root/tmp" "$root/config/marevo/registry" "$root/data"
  [ "$(id -u)" -ne 0 ] || chown -R $user:$user "$root/config"
  export HOME="$root/home" TMPDIR="$root/tmp" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
  unset DISPLAY || true
  reg=$root/config/marevo/registry/hkcu.reg
}

# undone CASE TEXT...: the run ($code, its errors in err.txt) exited 1
# saying each TEXT, and nothing of the install stays: no install folder,
# no keys of ours.
undone() {
  what=$1
  shift
  [ "$code" -eq 1 ] || fail "$what: exit code $code: $(cat "$work/err.txt")"
  for text in "$@"; do grep -qF "$text" "$work/err.txt" || fail "$what: $(cat "$work/err.txt")"; done
  [ ! -e "$root/data/Marevo2011" ] || fail "$what: the install left $(ls -A "$root/data/Marevo2011")"
  if [ -f "$reg" ] && [ ! -L "$reg" ]; then
    ! grep -q "MozillaPlugins\|MV2011" "$reg" || fail "$what: the install left its keys: $(cat "$reg")"
  fi
}

# install STEP LIMIT: runs the installer as the step STEP, its output in
# out.txt and err.txt, its exit code in $code and the seconds it took in
# $took.
install() {
  start=$(date +%s)
  set +e
  run_step "$1" "$2" "$installer" >"$work/out.txt" 2>"$work/err.txt"
  code=$?
  set -e
  took=$(($(date +%s) - start))
}

# A store only root may read (where this runs as root), in a folder only
# its owner may enter.
mkdir -m 700 "$work/secret"
printf 'Marevo registry 1\n\n[Software\\Secret]\n"V"="private"\n' >"$work/secret/hkcu.reg"
chmod 600 "$work/secret/hkcu.reg"
cp "$work/secret/hkcu.reg" "$work/secret.kept"
secret_owner=$(stat -c '%u:%g %a' "$work/secret/hkcu.reg")

for kind in link pipe folder; do
  new_root "$kind"
  case $kind in
    link) as_user ln -s "$work/secret/hkcu.reg" "$reg" && found="a symbolic link" ;;
    pipe) as_user mkfifo "$reg" && found="a pipe" ;;
    folder) as_user mkdir "$reg" && found="a folder" ;;
  esac
  planted=$(stat -c '%F %u' "$reg")
  install "install with $found at hkcu.reg" 60
  undone "$found at hkcu.reg" "$reg is $found, not a plain file" "nothing was installed"
  [ "$took" -lt 10 ] || fail "$found at hkcu.reg: refused after $took s"
  [ "$(stat -c '%F %u' "$reg")" = "$planted" ] || fail "$found at hkcu.reg was replaced: $(stat -c '%F %u' "$reg")"
  cmp -s "$work/secret/hkcu.reg" "$work/secret.kept" || fail "$found at hkcu.reg: the secret store changed"
  [ "$(stat -c '%u:%g %a' "$work/secret/hkcu.reg")" = "$secret_owner" ] || fail "$found at hkcu.reg: the secret store's owner"
  ! grep -rqD skip "private" "$root/config" "$root/data" 2>/dev/null || fail "$found at hkcu.reg: the secret was copied"
  echo "ok: $found at hkcu.reg is refused and named in $took s, the install undone"
done

# The user holds the store's lock throughout (flock(1) in the background,
# its pid remembered): the registry waits a few seconds for it, then the
# install is refused naming the lock, without trying again, and undone.
hold_lock() {
  as_user touch "$reg.lock"
  # The shell locks its own open of the file and becomes the sleep, which
  # holds the lock until it is ended by its pid (setpriv execs it too).
  hold='exec 9<>"$1" && flock 9 && exec sleep 300'
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=$user --regid=$user --clear-groups sh -c "$hold" holder "$reg.lock" >/dev/null 2>&1 &
  else
    sh -c "$hold" holder "$reg.lock" >/dev/null 2>&1 &
  fi
  holder=$!
  for i in $(seq 100); do flock -n "$reg.lock" true || break; sleep 0.1; done
  ! flock -n "$reg.lock" true || fail "the lock was never held"
}
let_go() {
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
}
new_root held
hold_lock
install "install with the lock held" 90
let_go
undone "lock held" "$reg.lock is held by another program" "nothing was installed"
[ "$took" -ge 3 ] && [ "$took" -lt 10 ] || fail "lock held: refused after $took s"
echo "ok: a held lock is refused naming it after $took s, the install undone"

# A SIGINT while the install waits for the lock (its plug-in in place)
# undoes the install at once. (A script starts background commands with
# SIGINT ignored; env gives the program SIGINT's default back.)
new_root held_stopped
hold_lock
env --default-signal=INT "$installer" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
# The installer is in its wait once it has the lock file open: the signal
# is sent then, however slowly a busy machine brought it there.
waiting() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$reg.lock"; }
for i in $(seq 600); do waiting && break; sleep 0.05; done
[ -e "$root/data/Marevo2011/npmv2011.so" ] || { kill "$pid"; fail "lock held, stopped: the plug-in never arrived"; }
waiting || { kill "$pid"; fail "lock held, stopped: the installer never waited for the lock"; }
kill -INT "$pid"
start=$(date +%s)
set +e
wait_stop "install stopped while the lock is held" 60 "$pid"
code=$?
set -e
took=$(($(date +%s) - start))
let_go
undone "lock held, stopped" "stopped by the user"
[ "$took" -lt 3 ] || fail "lock held, stopped: ended $took s after the SIGINT"
echo "ok: a SIGINT during the wait for the lock undoes the install in $took s"
echo "mv2011setup registry: all checks passed"
