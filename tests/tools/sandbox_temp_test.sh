#!/bin/sh
# The programs find their temporary folder wherever a user may run them: in
# the user namespaces sandboxes make (unshare -c, unshare -r), where root's
# own folders show an owner the namespace does not map, and with TMPDIR
# below a folder they may only search. There mrvview draws the sample,
# mrvhost shows it whole, its level included, and the installer installs. Run as root, the rows run as
# another user (4321), each with a private /tmp that reaches the programs
# and scripts wherever they lie (a checkout below /tmp too, and a row runs
# copies of them there), and also in the sandboxes that nest two
# namespaces (bubblewrap run by a user, unshare -r unshare --map-user) and
# as root of a namespace that maps subordinate ids too (as podman unshare
# makes it, root writing the map, or newuidmap from a /etc/subuid where
# the user's line comes first or after 600 others); rows the kernel or
# the machine cannot make are skipped, saying why, and where none can run
# the test is skipped (exit 77).
# Usage: sandbox_temp_test.sh MRVSCENE MRVVIEW MRVHOST INSTALLER
set -eu
scene=$1
view=$2
host=$3
installer=$4
. "$(dirname "$0")/work.sh"
. "$(dirname "$0")/host_lines.sh"

user=$(id -u)
as_user=""
if [ "$user" -eq 0 ]; then
  user=4321
  as_user="setpriv --reuid=$user --regid=$user --clear-groups"
  chmod 711 "$work"
fi
mkdir -p "$work/s" "$work/home" "$work/t"
(cd "$work/s" && "$scene" sample sample.mrv >/dev/null) || fail "the sample cannot be made"
[ "$as_user" = "" ] || chown -R "$user:$user" "$work/s" "$work/home" "$work/t"
in_tmp=""
if ! $as_user test -x "$view"; then
  echo "skipped: every row: user $user cannot run $view (a folder above it is private)"
  exit 77
fi
# The rows that ran; finish ends the test: passed where one did, else
# skipped, naming the reason the last row gave.
ran=0
finish() {
  if [ "$ran" -eq 0 ]; then
    echo "skipped: every row: ${tmp_skip:-none can run here}"
    exit 77
  fi
  echo "sandbox temp: all checks passed"
  exit 0
}

# own_tmp NAME: where the test is root, a private /tmp for the row NAME
# (private_tmp), with the test's scripts and programs reached there; answers
# 1, saying the row is skipped and why, where they cannot be.
scripts=$0
own_tmp() {
  [ "$as_user" = "" ] && return 0
  private_tmp "$work/p/$1" "$scripts" "$scene" "$view" "$host" "$installer" && return 0
  echo "skipped: $1: $tmp_skip"
  return 1
}

# sandboxed NAME PREFIX...: runs mrvview and mrvhost on the sample in the
# sample's folder, each under PREFIX, TMPDIR unset: the image is drawn and
# the page sees every node. Answers 1 where the row is skipped.
sandboxed() {
  name=$1
  shift
  own_tmp "$name" || return 1
  code=0
  run_step "mrvview $name" 120 $in_tmp $as_user env -u TMPDIR HOME="$work/home" DISPLAY= "$@" \
    sh -c "cd '$work/s' && exec '$view' --frames 3 --out '$work/home/$name.png' sample.mrv" \
    >"$work/view.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] && grep -q "^mrvview: wrote $work/home/$name.png (640 x 480)" "$work/view.txt" ||
    fail "mrvview $name: exit $code: $(cat "$work/view.txt")"
  # The page counts the nodes once the tower's near level has merged.
  host_start "$work/host.txt" $in_tmp $as_user env -u TMPDIR HOME="$work/home" DISPLAY= "$@" \
    sh -c "cd '$work/s' && exec '$host' --offscreen"
  host_send "mrvhost $name" "EventManager().SetEventEnabled(1,1)" "Viewer().LoadScene('sample.mrv')"
  host_awaits "mrvhost $name: the sample's near level" "^(OnLODMerge\('\(tower-near\)|OnError\()"
  host_send "mrvhost $name" "Viewer().GetNodeCount()" ":quit"
  code=0
  host_end "mrvhost $name" || code=$?
  [ "$code" -eq 0 ] && grep -qx "result 12" "$work/host.txt" && ! grep -q "^OnError(" "$work/host.txt" ||
    fail "mrvhost $name: exit $code: $(cat "$work/host.txt")"
  code=0
  rm -rf "$work/home/config" "$work/home/data"
  run_step "installer $name" 120 $in_tmp $as_user env -u TMPDIR HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    XDG_DATA_HOME="$work/home/data" DISPLAY= "$@" "$installer" >"$work/setup.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] && grep -qx "Installing Marevo2011 - ActiveX Plugin." "$work/setup.txt" &&
    [ -f "$work/home/data/Marevo2011/MV2011.so" ] || fail "installer $name: exit $code: $(cat "$work/setup.txt")"
  echo "ok: $name: mrvview draws the sample, mrvhost shows all 12 nodes and the installer installs"
  ran=$((ran + 1))
}
for map in -c -r; do
  if $as_user unshare "$map" true 2>/dev/null; then
    sandboxed "unshare$map" unshare "$map" || true
  else
    echo "skipped: unshare $map: the kernel makes no user namespace here for user $user"
  fi
done

# The programs and the test's scripts where a checkout or a build may lie,
# below /tmp (linked there, else copied): unshare -c's row, each of its own
# private /tmp, reaches them by their own paths.
if [ "$as_user" = "" ]; then
  echo "skipped: programs below /tmp: not root, so no private /tmp"
elif ! $as_user unshare -c true 2>/dev/null; then
  echo "skipped: programs below /tmp: the kernel makes no user namespace here for user $user"
else
  copy=$(mktemp -d /tmp/mrv-programs.XXXXXX)
  trap 'rm -rf "$work" "$copy"' EXIT
  chmod 711 "$copy"
  mkdir -p "$copy/bin" "$copy/tests/tools"
  for program in "$view" "$host" "$installer"; do
    ln "$program" "$copy/bin/" 2>/dev/null || cp "$program" "$copy/bin/"
  done
  cp "$0" "$(dirname "$0")/work.sh" "$copy/tests/tools/"
  kept_view=$view kept_host=$host kept_installer=$installer
  view=$copy/bin/${view##*/} host=$copy/bin/${host##*/} installer=$copy/bin/${installer##*/}
  scripts=$copy/tests/tools
  sandboxed below-tmp unshare -c || true
  view=$kept_view host=$kept_host installer=$kept_installer scripts=$0
  rm -rf "$copy"
fi

# Sandboxes that nest two user namespaces, the inner one mapping the user
# back from the outer one's root (its map "U 0 1"), as bubblewrap run by a
# user and unshare -r unshare --map-user make them: the base is named for
# the user (marevo-U, never root's marevo-0), and then root's own mrvview,
# in no sandbox, draws in the same /tmp.
mkdir -m 700 "$work/root-home"
for sandbox in "bwrap:bwrap --ro-bind / / --dev /dev --proc /proc --bind /tmp /tmp --unshare-all" \
  "unshare-map-user:unshare -r unshare --map-user=$user --map-group=$user"; do
  name=${sandbox%%:*}
  set -- ${sandbox#*:}
  if [ "$as_user" = "" ]; then
    echo "skipped: $name: not root, so no private /tmp for it"
    continue
  elif ! command -v "$1" >/dev/null 2>&1; then
    echo "skipped: $name: no $1 here"
    continue
  fi
  map=$(run_step "the map in $name" 30 $as_user "$@" cat /proc/self/uid_map 2>/dev/null | tr -s ' ' | sed 's/^ //') ||
    true
  if [ "$map" != "$user 0 1" ]; then
    echo "skipped: $name: user $user gets the map \"$map\" there, not $user 0 1"
    continue
  fi
  sandboxed "$name" "$@" || continue
  [ -d "$work/p/$name/marevo-$user" ] && [ ! -e "$work/p/$name/marevo-0" ] ||
    fail "$name: the base is not named for user $user: $(ls -A "$work/p/$name")"
  code=0
  run_step "root's mrvview after $name" 120 $in_tmp env -u TMPDIR HOME="$work/root-home" DISPLAY= \
    sh -c "cd '$work/s' && exec '$view' --frames 3 --out '$work/root-home/$name.png' sample.mrv" \
    >"$work/view.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] && grep -q "^mrvview: wrote $work/root-home/$name.png (640 x 480)" "$work/view.txt" ||
    fail "root's mrvview after $name: exit $code: $(cat "$work/view.txt")"
  echo "ok: $name: the base is marevo-$user, and root's own mrvview then draws in the same /tmp"
done

# Root of a namespace that is the user's and maps subordinate ids too
# (0 U 1 and 1 200000 1000, as podman unshare makes it), with TMPDIR in the
# user's home: mrvview draws. The ids are given to the user in test files
# mounted over /etc/subuid and /etc/subgid in the row's own mount
# namespace, and root writes the maps (newuidmap wants the user's name,
# and 4321 has none).
echo "$user:200000:1000" >"$work/subids"
cat >"$work/subids.sh" <<'END'
set -e
work=$1
user=$2
shift 2
mount --bind "$work/subids" /etc/subuid
mount --bind "$work/subids" /etc/subgid
set +e
setpriv --reuid="$user" --regid="$user" --clear-groups unshare -U sh -c \
  'until read -r map </proc/self/uid_map && [ -n "$map" ]; do sleep 0.05; done; exec "$@"' sh "$@" &
child=$!
tries=0
while [ "$(readlink "/proc/$child/ns/user")" = "$(readlink /proc/self/ns/user)" ] && [ $tries -lt 400 ]; do
  tries=$((tries + 1))
  sleep 0.05
done
printf '0 %s 1\n1 200000 1000\n' "$user" >"/proc/$child/uid_map" &&
  printf '0 %s 1\n1 200000 1000\n' "$user" >"/proc/$child/gid_map" || kill "$child"
wait "$child"
END
if [ "$as_user" = "" ]; then
  echo "skipped: subordinate ids: not root, so no maps to write"
elif [ ! -f /etc/subuid ] || [ ! -f /etc/subgid ]; then
  echo "skipped: subordinate ids: no /etc/subuid and /etc/subgid to mount the test's ids over"
elif ! $as_user unshare -U true 2>/dev/null; then
  echo "skipped: subordinate ids: the kernel makes no user namespace here for user $user"
elif own_tmp subids; then
  mkdir -m 700 "$work/home/tmp"
  chown "$user:$user" "$work/home/tmp"
  map=$(run_step "the subordinate ids' map" 30 $in_tmp sh "$work/subids.sh" "$work" $user cat /proc/self/uid_map |
    tr -s ' ' | sed 's/^ //' | tr '\n' ' ') || true
  [ "$map" = "0 $user 1 1 200000 1000 " ] || fail "subordinate ids: the map is \"$map\""
  code=0
  run_step "mrvview with subordinate ids" 120 $in_tmp sh "$work/subids.sh" "$work" $user env TMPDIR="$work/home/tmp" \
    HOME="$work/home" DISPLAY= sh -c "cd '$work/s' && exec '$view' --frames 3 --out '$work/home/subids.png' sample.mrv" \
    >"$work/view.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] && grep -q "^mrvview: wrote $work/home/subids.png (640 x 480)" "$work/view.txt" ||
    fail "mrvview with subordinate ids: exit $code: $(cat "$work/view.txt")"
  echo "ok: as root of a namespace with subordinate ids, TMPDIR in the user's home, mrvview draws"
  ran=$((ran + 1))
fi

# Root of a namespace made with newuidmap from the ids /etc/subuid gives
# its user (unshare --map-root-user --map-users, as podman unshare makes
# it), the user's line first and after 600 other users' lines (a shared
# machine's file, over 12 KiB): mrvview draws with TMPDIR in the user's
# home and with TMPDIR unset, and the installer installs. The row's own
# mount namespace binds over the system's files a passwd with a line for
# the user (1001, named: newuidmap wants a name) and a /etc/subuid.
sub=1001
mkdir -p "$work/sub/home/tmp"
cat >"$work/newuid.sh" <<'END'
set -e
work=$1
subuid=$2
sub=$3
shift 3
mount --bind "$work/sub/passwd" /etc/passwd
mount --bind "$subuid" /etc/subuid
exec setpriv --reuid="$sub" --regid="$sub" --clear-groups unshare --map-root-user --map-users=200000,1,65536 "$@"
END
if [ "$as_user" = "" ]; then
  echo "skipped: newuidmap: not root, so no passwd and /etc/subuid of the test's"
elif ! command -v newuidmap >/dev/null 2>&1 || [ ! -f /etc/subuid ]; then
  echo "skipped: newuidmap: no newuidmap and /etc/subuid here (the uidmap package)"
elif ! unshare --help 2>&1 | grep -q -- --map-users; then
  echo "skipped: newuidmap: this unshare has no --map-users"
else
  awk -F: -v uid="$sub" '$3 != uid' /etc/passwd >"$work/sub/passwd"
  echo "mrvsub:x:$sub:$sub::$work/sub/home:/bin/sh" >>"$work/sub/passwd"
  echo "mrvsub:200000:65536" >"$work/sub/first"
  i=0
  while [ $i -lt 600 ]; do
    echo "user$i:$((300000 + i * 65536)):65536"
    i=$((i + 1))
  done >"$work/sub/far"
  cat "$work/sub/first" >>"$work/sub/far"
  chmod 644 "$work/sub/passwd" "$work/sub/first" "$work/sub/far"
  chown -R "$sub:$sub" "$work/sub/home"
  chmod 700 "$work/sub/home/tmp"
  for order in first far; do
    if ! own_tmp "newuidmap-$order"; then continue; fi
    map=$(run_step "newuidmap's map, its line $order" 30 $in_tmp \
      sh "$work/newuid.sh" "$work" "$work/sub/$order" $sub cat /proc/self/uid_map 2>&1 |
      tr -s ' ' | sed 's/^ //' | tr '\n' ' ') || true
    if [ "$map" != "0 $sub 1 1 200000 65536 " ]; then
      echo "skipped: newuidmap, its line $order: the map is \"$map\""
      continue
    fi
    for tmpdir in home unset; do
      set -- env TMPDIR="$work/sub/home/tmp"
      [ "$tmpdir" = home ] || set -- env -u TMPDIR
      name="newuidmap-$order-$tmpdir"
      code=0
      run_step "mrvview, newuidmap, its line $order, TMPDIR $tmpdir" 120 $in_tmp \
        sh "$work/newuid.sh" "$work" "$work/sub/$order" $sub "$@" HOME="$work/sub/home" DISPLAY= \
        sh -c "cd '$work/s' && exec '$view' --frames 3 --out '$work/sub/home/$name.png' sample.mrv" \
        >"$work/view.txt" 2>&1 || code=$?
      [ "$code" -eq 0 ] && grep -q "^mrvview: wrote $work/sub/home/$name.png (640 x 480)" "$work/view.txt" ||
        fail "mrvview, newuidmap, its line $order, TMPDIR $tmpdir: exit $code: $(cat "$work/view.txt")"
    done
    rm -rf "$work/sub/home/config" "$work/sub/home/data"
    code=0
    run_step "installer, newuidmap, its line $order" 120 $in_tmp \
      sh "$work/newuid.sh" "$work" "$work/sub/$order" $sub env -u TMPDIR HOME="$work/sub/home" \
      XDG_CONFIG_HOME="$work/sub/home/config" XDG_DATA_HOME="$work/sub/home/data" DISPLAY= "$installer" \
      >"$work/setup.txt" 2>&1 || code=$?
    [ "$code" -eq 0 ] && [ -f "$work/sub/home/data/Marevo2011/MV2011.so" ] ||
      fail "installer, newuidmap, its line $order: exit $code: $(cat "$work/setup.txt")"
    echo "ok: as root of newuidmap's namespace, its line $order in /etc/subuid, mrvview draws (TMPDIR in its home, and unset) and the installer installs"
    ran=$((ran + 1))
  done
fi

# TMPDIR below a folder the user may only search (root's, mode 0711; a
# folder of the user's own with only its search bit where the test is not
# root): the per-run folder is made in TMPDIR.
mkdir -p "$work/x/tmp"
[ "$as_user" = "" ] || chown "$user:$user" "$work/x/tmp"
chmod 700 "$work/x/tmp"
if [ "$as_user" = "" ]; then chmod 111 "$work/x"; else chmod 711 "$work/x"; fi
# The folders it makes are traced where strace is there (the leak check,
# which cannot run under a tracer, is left out of that run).
trace=""
command -v strace >/dev/null 2>&1 && trace="strace -f -qq -e trace=mkdir,mkdirat -o '$work/t/mkdir.txt'"
own_tmp search-only || finish
code=0
run_step "mrvview below a search-only folder" 120 $in_tmp $as_user env TMPDIR="$work/x/tmp" HOME="$work/home" DISPLAY= \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  sh -c "cd '$work/s' && exec $trace '$view' --frames 3 --out '$work/home/x.png' sample.mrv" >"$work/view.txt" 2>&1 ||
  code=$?
chmod 755 "$work/x"
[ "$code" -eq 0 ] && grep -q "^mrvview: wrote $work/home/x.png (640 x 480)" "$work/view.txt" ||
  fail "mrvview below a search-only folder: exit $code: $(cat "$work/view.txt")"
[ -d "$work/x/tmp/marevo-$user" ] || fail "mrvview below a search-only folder: no base in TMPDIR: $(ls -a "$work/x/tmp")"
if [ -n "$trace" ]; then
  grep -q "mkdir(\"$work/x/tmp/marevo-$user/MRV[-0-9]*/\"*, 0700) = 0" "$work/t/mkdir.txt" ||
    fail "mrvview below a search-only folder: no per-run folder made in TMPDIR: $(cat "$work/t/mkdir.txt")"
fi
echo "ok: below a folder it may only search, mrvview draws and makes its per-run folder in TMPDIR"
ran=$((ran + 1))
finish
