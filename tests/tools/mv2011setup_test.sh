#!/bin/sh
# Runs the installer end to end in private folders: a build of mv2011setup
# carrying test libraries installs them (files, plug-in keys, control keys,
# texts, opener) twice; then the real mv2011setup installs its libraries,
# and the container and browser load them from the installed paths when
# those programs are built here (skipped with a message otherwise).
# Usage: mv2011setup_test.sh TEST-INSTALLER INSTALLER BIN-FOLDER
set -eu
test_installer=$1
installer=$2
bin=$3
. "$(dirname "$0")/work.sh"

# A fresh root: HOME, TMPDIR and the XDG folders, and an opener that
# records its arguments first on PATH.
new_root() {
  root=$work/$1
  mkdir -p "$root/home" "$root/tmp" "$root/config" "$root/data" "$root/bin"
  cat >"$root/bin/xdg-open" <<'OPENER'
#!/bin/sh
printf '%s\n' "$#" "$@" >"$0.args.tmp" && mv "$0.args.tmp" "$0.args"
OPENER
  chmod +x "$root/bin/xdg-open"
  export HOME="$root/home" TMPDIR="$root/tmp" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
  export PATH="$root/bin:$ORIGINAL_PATH"
  unset DISPLAY || true
}
ORIGINAL_PATH=$PATH

# run NAME COMMAND...: runs the step NAME, its output in out.txt and
# err.txt, its exit code in $code.
run() {
  name=$1
  shift
  set +e
  run_step "$name" 120 "$@" >"$work/out.txt" 2>"$work/err.txt"
  code=$?
  set -e
}

# Bad usage.
new_root usage
run "--help" "$test_installer" --help
[ "$code" -eq 2 ] || fail "--help: exit code $code"
run "two arguments" "$test_installer" a b
[ "$code" -eq 2 ] || fail "two arguments: exit code $code"
echo "ok: bad usage exits with 2"

# An install of the test libraries, with an address to open.
new_root fakes
url='https://example.com/page one?a=1&b=2'
run "install" "$test_installer" "$url"
[ "$code" -eq 0 ] || fail "install: exit code $code: $(cat "$work/err.txt")"
expected="Installing Marevo2011 - Opening Archive.
Installing Marevo2011 - XPCOM Plugin
Installing Marevo2011 - ActiveX Plugin."
[ "$(grep '^Installing Marevo2011 - ' "$work/out.txt")" = "$expected" ] || fail "texts: $(cat "$work/out.txt")"
folder=$root/data/Marevo2011
[ -f "$folder/npmv2011.so" ] && [ -f "$folder/MV2011.so" ] || fail "installed files: $(ls -a "$folder")"
grep -q "^\"Path\"=\"$folder/npmv2011.so\"" "$root/config/marevo/registry/hkcu.reg" ||
  grep -q "$folder/npmv2011.so" "$root/config/marevo/registry/hkcu.reg" || fail "no plug-in Path value"
grep -q "MozillaPlugins" "$root/config/marevo/registry/hkcu.reg" || fail "no plug-in key"
[ -z "$(find "$root/tmp" -name pluginwin32.dat)" ] || fail "pluginwin32.dat left behind"
for i in $(seq 300); do [ -f "$root/bin/xdg-open.args" ] && break; sleep 0.1; done
[ "$(cat "$root/bin/xdg-open.args" 2>/dev/null)" = "1
$url" ] || fail "opener arguments: $(cat "$root/bin/xdg-open.args" 2>/dev/null)"
echo "ok: installed the test libraries and opened the address"

run "second install" "$test_installer"
[ "$code" -eq 0 ] || fail "second install: exit code $code: $(cat "$work/err.txt")"
[ "$(ls -A "$folder" | tr '\n' ' ')" = "MV2011.so npmv2011.so " ] || fail "second install left: $(ls -A "$folder")"
echo "ok: a second install replaces the files"

# Work files of extractions an earlier run left (a second signal cuts one
# short) go with the next install; files of other forms stay.
ours="..npmv2011.so.new.0123456789ab.tmp ..npmv2011.so.check.0123456789ab.tmp ..MV2011.so.new.abcdef012345.tmp"
others="..npmv2011.so.new.0123.tmp ..npmv2011.so.new.0123456789AB.tmp .npmv2011.so.new.0123456789ab.tmp
..other.so.new.0123456789ab.tmp"
for name in $ours $others; do printf 'left' >"$folder/$name"; done
run "install after leftovers" "$test_installer"
[ "$code" -eq 0 ] || fail "install after leftovers: exit code $code: $(cat "$work/err.txt")"
for name in $ours; do [ ! -e "$folder/$name" ] || fail "the next install left $name"; done
for name in $others; do
  [ "$(cat "$folder/$name")" = left ] || fail "the next install removed $name, not one of its own"
  rm "$folder/$name"
done
[ "$(ls -A "$folder" | tr '\n' ' ')" = "MV2011.so npmv2011.so " ] || fail "install after leftovers: $(ls -A "$folder")"
echo "ok: an install removes the work files an earlier run left, and only those"

# Interrupted half way (after the plug-in is in place): everything undone.
# (A script starts background commands with SIGINT ignored; env gives the
# program SIGINT's default back, as a terminal's Ctrl-C finds it.)
new_root interrupted
env --default-signal=INT "$test_installer" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
# Stop it once the plug-in is in place: waiting for the file rather than a
# fixed time keeps a slow start (a loaded machine) from being stopped before
# it handles the signal.
for i in $(seq 300); do [ -e "$root/data/Marevo2011/npmv2011.so" ] && break; sleep 0.1; done
[ -e "$root/data/Marevo2011/npmv2011.so" ] || { kill "$pid"; fail "interrupted install: the plug-in never arrived"; }
kill -INT "$pid"
set +e
wait_stop "interrupted install" 120 "$pid"
code=$?
set -e
[ "$code" -eq 1 ] || fail "interrupted install: exit code $code: $(cat "$work/err.txt")"
grep -q "stopped by the user" "$work/err.txt" || fail "interrupted install: $(cat "$work/err.txt")"
[ ! -e "$root/data/Marevo2011" ] || fail "interrupted install left: $(ls -A "$root/data/Marevo2011")"
! grep -q "MozillaPlugins" "$root/config/marevo/registry/hkcu.reg" 2>/dev/null || fail "interrupted install left its keys"
echo "ok: an interrupted install is undone"

# Two installs started together, ten times over, each pair in a root of
# its own and the pairs side by side, beside one install alone and one
# whose terminal closes in the control's phase: in each pair one installs
# and the other says another installation is running, exits 1 and changes
# nothing, so the registry is as the lone install leaves it; the hang-up
# is undone.
pair_pids=
for i in $(seq 10); do
  new_root "pair$i"
  "$test_installer" >"$root/a.out" 2>"$root/a.err" &
  pair_pids="$pair_pids $!"
  "$test_installer" >"$root/b.out" 2>"$root/b.err" &
  pair_pids="$pair_pids $!"
done
new_root alone
"$test_installer" >"$root/a.out" 2>"$root/a.err" &
alone_pid=$!
new_root hangup
"$test_installer" >"$work/hangup.out" 2>"$work/hangup.err" &
hangup_pid=$!
for i in $(seq 600); do grep -q "ActiveX" "$work/hangup.out" && break; sleep 0.05; done
kill -HUP "$hangup_pid"
set +e
wait_stop "hung-up install" 120 "$hangup_pid"
code=$?
set -e
[ "$code" -eq 1 ] || fail "hung-up install: exit code $code: $(cat "$work/hangup.err")"
grep -q "stopped by the user" "$work/hangup.err" || fail "hung-up install: $(cat "$work/hangup.err")"
[ ! -e "$root/data/Marevo2011" ] || fail "hung-up install left: $(ls -A "$root/data/Marevo2011")"
! grep -q "MozillaPlugins\|MV2011" "$root/config/marevo/registry/hkcu.reg" 2>/dev/null ||
  fail "hung-up install left keys: $(cat "$root/config/marevo/registry/hkcu.reg")"
echo "ok: an install whose terminal closes is undone"
# Started under nohup (SIGHUP ignored, and SIGINT, as for any background
# job of a script): a hang-up and Ctrl-C in the same phase are ignored and
# the install completes.
new_root nohup
nohup "$test_installer" >"$work/nohup.out" 2>"$work/nohup.err" &
nohup_pid=$!
for i in $(seq 600); do grep -q "ActiveX" "$work/nohup.out" && break; sleep 0.05; done
kill -HUP "$nohup_pid"
kill -INT "$nohup_pid"
set +e
wait_step "install under nohup" 120 "$nohup_pid"
code=$?
set -e
[ "$code" -eq 0 ] || fail "install under nohup: exit code $code: $(cat "$work/nohup.err")"
[ "$(ls -A "$root/data/Marevo2011" | tr '\n' ' ')" = "MV2011.so npmv2011.so " ] ||
  fail "install under nohup left: $(ls -A "$root/data/Marevo2011")"
echo "ok: an install started under nohup runs on when its terminal closes"
wait_step "lone install" 120 "$alone_pid" || fail "lone install: $(cat "$work/alone/a.err")"
# The registry with the root's path written ROOT, its lines sorted.
registry_of() {
  sed "s|$1|ROOT|g" "$1/config/marevo/registry/hkcu.reg" | sort
}
registry_of "$work/alone" >"$work/alone.reg"
exits=
for pid in $pair_pids; do
  set +e
  wait_step "installs started together" 120 "$pid"
  exits="$exits $?"
  set -e
done
for i in $(seq 10); do
  root=$work/pair$i
  pair_exits=$(echo "$exits" | cut -d' ' -f$((2 * i)),$((2 * i + 1)))
  case "$pair_exits" in
    "0 1") loser=b ;;
    "1 0") loser=a ;;
    *) fail "pair $i: exit codes $pair_exits: $(cat "$root/a.err" "$root/b.err")" ;;
  esac
  grep -qx "mv2011setup: another installation is running" "$root/$loser.err" ||
    fail "pair $i: the refused run said: $(cat "$root/$loser.err")"
  [ "$(ls -A "$root/data/Marevo2011" | tr '\n' ' ')" = "MV2011.so npmv2011.so " ] ||
    fail "pair $i left: $(ls -A "$root/data/Marevo2011")"
  registry_of "$root" | diff "$work/alone.reg" - >"$work/diff.txt" || fail "pair $i registry: $(cat "$work/diff.txt")"
done
echo "ok: of two installs started together one installs and the other changes nothing, ten times"

# Killed once its archive is written: the next run removes the archive and
# the folder it was in.
new_root killed
"$test_installer" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
for i in $(seq 300); do [ -n "$(find "$root/tmp" -name pluginwin32.dat)" ] && break; sleep 0.1; done
left=$(find "$root/tmp" -name pluginwin32.dat)
[ -n "$left" ] || { kill "$pid"; fail "killed install: the archive never arrived"; }
kill -KILL "$pid"
wait_step "killed install" 120 "$pid" || true
[ -f "$left" ] || fail "killed install: the archive went with the process"
run "install after a killed one" "$test_installer"
[ "$code" -eq 0 ] || fail "install after a killed one: exit code $code: $(cat "$work/err.txt")"
[ ! -e "$left" ] && [ ! -e "$(dirname "$left")" ] || fail "the killed install's archive stayed: $left"
echo "ok: a killed install's archive is removed by the next run"

# The real installer and the programs that load what it installs.
new_root real
run "real install" "$installer"
if [ "$code" -ne 0 ]; then
  grep -q "holds no resource IDR_ARCHIVE" "$work/err.txt" || fail "real install: exit code $code: $(cat "$work/err.txt")"
  [ ! -e "$root/data/Marevo2011" ] || fail "a failed install left its folder"
  echo "skipped: this build packs no libraries into mv2011setup (npmv2011 and MV2011 are not built here)"
else
  folder=$root/data/Marevo2011
  [ -f "$folder/npmv2011.so" ] && [ -f "$folder/MV2011.so" ] || fail "real install: files: $(ls -A "$folder")"
  if [ -x "$bin/mrvcontainer" ]; then
    printf "GetRealtimeAntialias()\n" | run_step "mrvcontainer" 120 "$bin/mrvcontainer" --offscreen >"$work/container.txt" 2>&1 ||
      fail "mrvcontainer: $(cat "$work/container.txt")"
    grep -qx "ready" "$work/container.txt" || fail "mrvcontainer: $(cat "$work/container.txt")"
    echo "ok: mrvcontainer made the installed control by its ProgID"
  else
    echo "skipped: no mrvcontainer in $bin"
  fi
  if [ -x "$bin/mrvbrowser" ]; then
    printf "GetRealtimeAntialias()\n" | run_step "mrvbrowser" 120 "$bin/mrvbrowser" --registered --offscreen id=a \
      >"$work/browser.txt" 2>&1 || fail "mrvbrowser: $(cat "$work/browser.txt")"
    grep -qx "ready" "$work/browser.txt" || fail "mrvbrowser: $(cat "$work/browser.txt")"
    echo "ok: mrvbrowser loaded the plug-in from its registered path"
  else
    echo "skipped: no mrvbrowser in $bin"
  fi
  if [ -x "$bin/mrvcontainer" ] && [ -f "$bin/MV2011.so" ]; then
    # The control registered from another folder, then an install stopped
    # in the control's phase: every key and value as before, and the
    # container still makes the control from the other folder.
    new_root prior
    mkdir -p "$root/elsewhere"
    cp "$bin/MV2011.so" "$root/elsewhere/MV2011.so"
    run_step "registering elsewhere" 60 "$bin/mrvcontainer" --register --library "$root/elsewhere/MV2011.so" >"$work/out.txt" 2>&1 ||
      fail "registering elsewhere: $(cat "$work/out.txt")"
    reg=$root/config/marevo/registry/hkcu.reg
    sort "$reg" >"$work/before.txt"
    env --default-signal=INT "$installer" >"$work/out.txt" 2>"$work/err.txt" &
    pid=$!
    for i in $(seq 600); do [ -e "$root/data/Marevo2011/MV2011.so" ] && break; sleep 0.05; done
    kill -INT "$pid" 2>/dev/null
    set +e
    wait_stop "stopped install" 120 "$pid"
    code=$?
    set -e
    if [ "$code" -eq 0 ]; then
      echo "skipped: the install ended before it could be stopped in the control's phase"
    else
      [ "$code" -eq 1 ] || fail "stopped install: exit code $code: $(cat "$work/err.txt")"
      sort "$reg" | diff "$work/before.txt" - >"$work/diff.txt" || fail "keys changed: $(cat "$work/diff.txt")"
      printf "GetRealtimeAntialias()\n" | run_step "mrvcontainer after the stopped install" 120 "$bin/mrvcontainer" --offscreen >"$work/container.txt" 2>&1 ||
        fail "mrvcontainer after the stopped install: $(cat "$work/container.txt")"
      grep -qx "ready" "$work/container.txt" || fail "mrvcontainer after the stopped install: $(cat "$work/container.txt")"
      echo "ok: a stopped install leaves an earlier registration as it was"
    fi
  fi
fi
echo "mv2011setup: all checks passed"
