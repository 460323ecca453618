#!/bin/sh
# mrvcontainer registers the control library, runs a page with it from
# standard input and unregisters it, in private HOME and XDG folders.
# Usage: mrvcontainer_test.sh MRVCONTAINER
set -u
container=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
mkdir -p "$work/home" "$work/config" "$work/data" "$work/tmp" "$work/cache"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TMPDIR
unset DISPLAY
cd "$work" || fail "no work folder"

for args in "--bogus" "--register --unregister" "--library" "=5" "name"; do
  # shellcheck disable=SC2086
  if "$container" $args </dev/null >/dev/null 2>&1; then fail "usage accepted: $args"; else [ $? -eq 2 ] || fail "usage exit code: $args"; fi
done
echo "ok: bad command lines are refused"

"$container" --offscreen </dev/null >out.txt 2>&1 && fail "ran without registration"
grep -qx "failed MV2011.MRVCtrl is not registered" out.txt || fail "unregistered run: $(cat out.txt)"

"$container" --register >out.txt 2>&1 || fail "register: $(cat out.txt)"
reg=$work/config/marevo/registry/hkcu.reg
grep -q "MV2011.MRVCtrl.1" "$reg" || fail "no ProgID in the registry"
grep -qi "InprocServer32" "$reg" || fail "no InprocServer32 in the registry"
echo "ok: registered"

printf "SetRealtimeAntialias(0)\nGetRealtimeAntialias()\nNoSuchFunction(\n:get version\n:quit\n" | "$container" --offscreen "mrv_id=it's" >out.txt 2>err.txt
code=$?
[ $code -eq 0 ] || fail "exit $code: $(cat out.txt err.txt)"
[ "$(head -n 1 out.txt)" = "ready" ] || fail "ready is not first: $(cat out.txt)"
for line in "OnInitialize('it\\'s');" "result 0" "error no result" "version 1.0.1.6" "ended"; do
  grep -qxF "$line" out.txt || fail "no line $line in: $(cat out.txt)"
done

"$container" --unregister >out.txt 2>&1 || fail "unregister: $(cat out.txt)"
grep -q "MV2011.MRVCtrl" "$reg" && fail "the ProgID stays registered"
"$container" --offscreen </dev/null >out.txt 2>&1 && fail "ran after unregistering"
echo "ok: unregistered"
echo "mrvcontainer: all checks passed"
