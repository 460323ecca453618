#!/bin/sh
# A closed terminal stops a program in order, as one SIGHUP does: each
# program runs in the foreground of an interactive shell on a
# pseudo-terminal that pty_hangup closes while the program works, so the
# program gets the shell's SIGHUP and then the kernel's. mrvview ends
# without an image and without its per-run folder; the installer undoes
# its install, its registry file back byte for byte.
# Usage: closed_terminal_test.sh PTY_HANGUP MRVVIEW MRVSCENE TEST-INSTALLER
set -u
pty=$1
view=$2
scene=$3
installer=$4
. "$(dirname "$0")/work.sh"
cd "$work" || fail "no work folder"

# $1 quoted for the shell.
q() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# Waits up to 60 s for the status file pty_hangup --status writes; prints
# it.
status_of() {
  for i in $(seq 600); do [ -f "$1" ] && break; sleep 0.1; done
  cat "$1" 2>/dev/null || echo "none"
}

run_step "writing the sample" 60 "$scene" sample "$work/sample.mrv" >/dev/null || fail "writing the sample"

# mrvview in the foreground of SHELL [ARGS...], its terminal closed once the
# scene is loaded.
view_in_closed_terminal() {
  rm -rf "$work/stoptmp" "$work/status.txt" "$work/stop.png"
  mkdir "$work/stoptmp"
  : >"$work/outs.txt"
  line="TMPDIR=$(q "$work/stoptmp") $(q "$pty") --status $(q "$work/status.txt") $(q "$view") --frames 100000"
  line="$line --size 64x48 --out $(q "$work/stop.png") $(q "$work/sample.mrv") >$(q "$work/outs.txt") 2>$(q "$work/errs.txt")"
  run_step "mrvview in a closed terminal ($1)" 120 "$pty" "$work/outs.txt" "OnSceneLoad" "$line" "$@" >"$work/pty.txt" 2>&1 || fail "$1: $(cat "$work/pty.txt")"
  status=$(status_of "$work/status.txt")
  [ "$status" = "exit 1" ] && [ "$(cat "$work/errs.txt")" = "mrvview: stopped before the image was made" ] ||
    fail "mrvview in a closed terminal ($1): $status: $(cat "$work/errs.txt")"
  [ -z "$(find "$work/stoptmp" -mindepth 2 -maxdepth 2 -name 'MRV*')" ] || fail "a closed terminal ($1) left the per-run folder"
  [ ! -e "$work/stop.png" ] || fail "a closed terminal ($1) left an image"
  echo "ok: mrvview in a closed terminal ($1) ends in order without its per-run folder"
}
# bash passes the hang-up on to its job before it exits: two SIGHUPs. dash
# does not: the kernel's alone.
view_in_closed_terminal bash --norc --noprofile -i
view_in_closed_terminal sh -i

# The installer in private folders, installed once; a second install's
# terminal is closed in its last phase: the run is undone, the registry
# file and the installed files are as the first install left them.
root=$work/root
mkdir -p "$root/home" "$root/tmp" "$root/config" "$root/data"
export HOME="$root/home" TMPDIR="$root/tmp" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
unset DISPLAY || true
run_step "first install" 120 "$installer" >"$work/first.txt" 2>&1 || fail "first install: $(cat "$work/first.txt")"
reg=$root/config/marevo/registry/hkcu.reg
folder=$root/data/Marevo2011
[ -f "$reg" ] || fail "the first install wrote no registry file"
cp "$reg" "$work/before.reg"
mkdir "$work/before"
cp -p "$folder"/* "$work/before/"
: >"$work/outi.txt"
line="$(q "$pty") --status $(q "$work/statusi.txt") $(q "$installer") >$(q "$work/outi.txt") 2>$(q "$work/erri.txt")"
run_step "installer in a closed terminal" 120 "$pty" "$work/outi.txt" "ActiveX" "$line" bash --norc --noprofile -i >"$work/pty.txt" 2>&1 ||
  fail "installer: $(cat "$work/pty.txt")"
status=$(status_of "$work/statusi.txt")
[ "$status" = "exit 1" ] && grep -q "stopped by the user" "$work/erri.txt" ||
  fail "installer in a closed terminal: $status: $(cat "$work/erri.txt")"
cmp -s "$reg" "$work/before.reg" || fail "the registry file changed: $(diff "$work/before.reg" "$reg")"
[ "$(ls -A "$folder" | tr '\n' ' ')" = "MV2011.so npmv2011.so " ] || fail "the install folder holds: $(ls -A "$folder")"
for file in MV2011.so npmv2011.so; do
  cmp -s "$folder/$file" "$work/before/$file" || fail "$file is not the first install's"
done
echo "ok: an install whose terminal is closed is undone, the registry file back byte for byte"

echo "closed terminal: all checks passed"
