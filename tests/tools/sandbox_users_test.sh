#!/bin/sh
# Other users' entries where the programs look, each row with a private
# /tmp of its own:
#  - root of unshare -r (a namespace that maps root alone) installing for a
#    user whose data and config folders are links in the user's home to a
#    folder of root's: refused, naming the link; nothing is written in
#    root's folder, nor where the user's fonts.conf puts its cache;
#  - another user's link, FIFO, file or 0700 folder at a user's temporary
#    base (/tmp/marevo-U): the user's mrvview draws, in a private folder it
#    makes beside it (marevo-U.XXXXXX, removed at its end), and the planted
#    entry stays as it was;
#  - root's install, and root's mrvinfo, in the folders of a user whose
#    user-dirs.dirs is a FIFO, a link to /dev/zero, a link to a file only
#    root may read, a second name of that file or a plain file over 64 KiB:
#    each ends within 20 s, under 200 MB, and shows nothing of that file;
#  - root's own user-dirs.dirs, a link to root's own file or a second name
#    of it in folders only root may change, and a user's own link, run by
#    that user: mrvinfo shows the desktop each names.
# The programs and this script are reached in each private /tmp wherever
# they lie, below /tmp too, by a link there too. Needs root, which drops to
# the users with setpriv (skip: 77 otherwise, and where no row can have a
# private /tmp).
# Usage: sandbox_users_test.sh MRVSCENE MRVVIEW MRVINFO TEST-INSTALLER
set -eu
scene=$1
view=$2
info=$3
installer=$4
. "$(dirname "$0")/work.sh"
user=4321
other=4322
as_user="setpriv --reuid=$user --regid=$user --clear-groups"
if [ "$(id -u)" -ne 0 ] || ! $as_user true 2>/dev/null || ! unshare -m true 2>/dev/null; then
  echo "skip: not root, so no private /tmp and no run as another user"
  exit 77
fi
chmod 711 "$work"
if ! $as_user test -x "$view" || ! $as_user test -x "$info"; then
  echo "skip: user $user cannot run $view and $info (a folder above them is private)"
  exit 77
fi
mkdir -p "$work/s"
(cd "$work/s" && "$scene" sample sample.mrv >/dev/null) || fail "the sample cannot be made"
# The rows that ran: where none could, the test is skipped.
ran=0


# bounded NAME COMMAND...: runs COMMAND (one that starts with $in_tmp) as
# the step NAME, its output in out.txt and err.txt and its exit code in
# $code; past 20 s, or once its peak memory (VmHWM, and /usr/bin/time's
# %M where it is there) passes 200 MB, it is stopped and the test fails.
bounded() {
  name=$1
  shift
  rm -f "$work/pid" "$work/peak.txt"
  [ ! -x /usr/bin/time ] || set -- /usr/bin/time -f %M -o "$work/peak.txt" "$@"
  PIDFILE=$work/pid "$@" >"$work/out.txt" 2>"$work/err.txt" &
  started=$!
  peak=0
  began=$(date +%s%N)
  while kill -0 "$started" 2>/dev/null; do
    pid=$(cat "$work/pid" 2>/dev/null) || pid=""
    kb=""
    [ -z "$pid" ] || kb=$(sed -n 's/^VmHWM:[^0-9]*\([0-9]*\).*/\1/p' "/proc/$pid/status" 2>/dev/null) || kb=""
    [ -z "$kb" ] || [ "$kb" -le "$peak" ] || peak=$kb
    if [ "$peak" -gt 200000 ] || [ $(($(date +%s%N) - began)) -ge 20000000000 ]; then
      [ -z "$pid" ] || kill -s KILL "$pid" 2>/dev/null || true
      wait "$started" || true
      [ "$peak" -gt 200000 ] && fail "$name: its memory passed 200 MB ($peak kB): $(head -c 500 "$work/err.txt")"
      fail "$name: still running after 20 s: $(head -c 500 "$work/err.txt")"
    fi
    sleep 0.05
  done
  code=0
  wait "$started" || code=$?
  kb=$(tail -n 1 "$work/peak.txt" 2>/dev/null) || kb=""
  case $kb in '' | *[!0-9]*) ;; *) [ "$kb" -le "$peak" ] || peak=$kb ;; esac
  [ "$peak" -le 200000 ] || fail "$name: its memory passed 200 MB ($peak kB)"
}

# Root of unshare -r installing for the user, whose data and config
# folders are links in their home to folders of root's: refused, naming a
# link; root's folders and the cache folder the user's fonts.conf names
# get nothing.
root=$work/links
mkdir -p "$root/home/fonts" "$root/cache" "$root/root-data" "$root/root-config"
mkdir -m 700 "$root/secret"
font=$(find /usr/share/fonts -name '*.ttf' 2>/dev/null | head -n 1)
[ -n "$font" ] || fail "no font file below /usr/share/fonts"
cp "$font" "$root/home/fonts/"
cat >"$root/home/.fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$root/home/fonts</dir><cachedir>$root/secret/cache</cachedir></fontconfig>
CONF
chown -R "$user:$user" "$root/home" "$root/cache"
ln -s "$root/root-data" "$root/home/data"
ln -s "$root/root-config" "$root/home/config"
chown -h "$user:$user" "$root/home/data" "$root/home/config"
if ! private_tmp "$root/tmp" "$0" "$installer"; then
  echo "skipped: root of unshare -r installing for a user through links: $tmp_skip"
else
  code=0
  run_step "root of unshare -r installs for a user through links" 120 $in_tmp unshare -r env -u TMPDIR \
    HOME="$root/home" XDG_DATA_HOME="$root/home/data" XDG_CONFIG_HOME="$root/home/config" \
    XDG_CACHE_HOME="$root/cache" DISPLAY= "$installer" >"$work/out.txt" 2>"$work/err.txt" || code=$?
  [ "$code" -eq 1 ] && grep -q "$root/home/\(data\|config\).*link" "$work/err.txt" ||
    fail "root of unshare -r installing through links to root's folders: exit $code: $(cat "$work/err.txt")" \
      "$(find "$root/root-data" "$root/root-config" -mindepth 1)"
  [ -z "$(find "$root/root-data" "$root/root-config" "$root/secret" -mindepth 1)" ] ||
    fail "root of unshare -r wrote through the user's links: $(find "$root/root-data" "$root/root-config" "$root/secret")"
  echo "ok: root of unshare -r installing for a user through links to root's folders is refused, naming a link"
  ran=$((ran + 1))
fi

# Another user's entry of each kind at the user's base name: the user's
# mrvview draws and the entry, and all else in /tmp, stays as it was.
mkdir -p "$work/planted" "$work/home"
chown "$user:$user" "$work/home"
# planted_state DIR: each entry below DIR and the link's target, with
# type, owner, mode, size, link target and time, and the files' contents.
planted_state() {
  find "$1" "$work/planted" -mindepth 1 -printf '%p %y %u %m %s %l %T@\n'
  find "$1" "$work/planted" -mindepth 1 -type f -exec cat {} +
}
for kind in link fifo file folder; do
  if ! private_tmp "$work/base-$kind" "$0" "$view" "$info"; then
    echo "skipped: another user's $kind at /tmp/marevo-$user: $tmp_skip"
    continue
  fi
  base=$work/base-$kind/marevo-$user
  case $kind in
    link)
      mkdir -m 777 "$work/planted/target"
      chown "$other:$other" "$work/planted/target"
      ln -s "$work/planted/target" "$base"
      ;;
    fifo) mkfifo -m 666 "$base" ;;
    file) echo planted >"$base" ;;
    folder)
      mkdir -m 700 "$base"
      echo planted >"$base/inside"
      chown "$other:$other" "$base/inside"
      ;;
  esac
  chown -h "$other:$other" "$base"
  planted_state "$work/base-$kind" >"$work/before.txt"
  code=0
  run_step "mrvview beside another user's $kind" 120 $in_tmp $as_user env -u TMPDIR HOME="$work/home" DISPLAY= \
    sh -c "cd '$work/s' && exec '$view' --frames 3 --out '$work/home/$kind.png' sample.mrv" >"$work/view.txt" 2>&1 ||
    code=$?
  [ "$code" -eq 0 ] && grep -q "^mrvview: wrote $work/home/$kind.png (640 x 480)" "$work/view.txt" ||
    fail "mrvview beside another user's $kind: exit $code: $(cat "$work/view.txt")"
  if [ "$kind" = link ]; then
    # mrvinfo shows the folder used: one beside the planted entry, its name
    # the base's and a random part.
    code=0
    run_step "mrvinfo beside another user's $kind" 120 $in_tmp $as_user env -u TMPDIR HOME="$work/home" DISPLAY= \
      "$info" >"$work/info.txt" 2>&1 || code=$?
    [ "$code" -eq 0 ] && grep -q "^ *Temporary  */tmp/marevo-$user\.[^/][^/]*/$" "$work/info.txt" ||
      fail "mrvinfo beside another user's $kind: exit $code: $(cat "$work/info.txt")"
  fi
  planted_state "$work/base-$kind" >"$work/after.txt"
  cmp -s "$work/before.txt" "$work/after.txt" ||
    fail "beside another user's $kind: /tmp was left changed: $(diff "$work/before.txt" "$work/after.txt")"
  echo "ok: another user's $kind at /tmp/marevo-$user: the user's mrvview draws and leaves it as it was"
  ran=$((ran + 1))
done

# Root's install and mrvinfo in the folders of a user whose user-dirs.dirs
# is a FIFO, a link to /dev/zero, a link to a file only root may read, a
# second name of that file, or a plain file of the user's over 64 KiB.
printf 'XDG_DESKTOP_DIR="/secret-marker"\n' >"$work/root-only"
chmod 600 "$work/root-only"
for kind in fifo zero root-only two-names large; do
  root=$work/dirs-$kind
  mkdir -p "$root/home" "$root/config" "$root/data"
  chown "$user:$user" "$root/home" "$root/config" "$root/data"
  case $kind in
    fifo) mkfifo "$root/config/user-dirs.dirs" ;;
    zero) ln -s /dev/zero "$root/config/user-dirs.dirs" ;;
    root-only) ln -s "$work/root-only" "$root/config/user-dirs.dirs" ;;
    two-names) ln "$work/root-only" "$root/config/user-dirs.dirs" ;;
    large)
      { head -c 70000 /dev/zero | tr '\0' '#' && echo && cat "$work/root-only"; } >"$root/config/user-dirs.dirs"
      chown "$user:$user" "$root/config/user-dirs.dirs"
      ;;
  esac
  [ "$kind" = two-names ] || chown -h "$user:$user" "$root/config/user-dirs.dirs"
  if ! private_tmp "$root/tmp" "$0" "$info" "$installer"; then
    echo "skipped: root with a user's user-dirs.dirs that is a $kind: $tmp_skip"
    continue
  fi
  for program in installer mrvinfo; do
    run=$info said=mrvinfo
    [ "$program" = mrvinfo ] || run=$installer said=mv2011setup
    case $program-$kind in mrvinfo-fifo | mrvinfo-zero) continue ;; esac
    name="root's $program with a user's user-dirs.dirs that is a $kind"
    bounded "$name" $in_tmp env -u TMPDIR HOME="$root/home" XDG_CONFIG_HOME="$root/config" \
      XDG_DATA_HOME="$root/data" DISPLAY= "$run"
    [ "$code" -eq 0 ] || { [ "$code" -eq 1 ] && grep -q "^$said: " "$work/err.txt"; } ||
      fail "$name: exit $code: $(cat "$work/err.txt")"
    ! grep -q "secret-marker" "$work/out.txt" "$work/err.txt" ||
      fail "$name: it showed the file only root may read: $(grep "secret-marker" "$work/out.txt" "$work/err.txt")"
    echo "ok: $name: exit $code, at most $peak kB, nothing of the file shown"
    ran=$((ran + 1))
  done
done

# A settings file kept with one's dotfiles and linked in: root's own link
# to its own file, and a second name of it, in folders only root may
# change, are read by root's mrvinfo; the user's own link by the user's.
own=$work/own-dirs
mkdir -p "$own/root/home" "$own/root/config" "$own/root/dotfiles" "$own/user/home" "$own/user/config" \
  "$own/user/dotfiles"
printf 'XDG_DESKTOP_DIR="/root-marker"\n' >"$own/root/dotfiles/user-dirs.dirs"
printf 'XDG_DESKTOP_DIR="/user-marker"\n' >"$own/user/dotfiles/user-dirs.dirs"
ln -s ../dotfiles/user-dirs.dirs "$own/user/config/user-dirs.dirs"
chown -hR "$user:$user" "$own/user"
for kind in link second-name user-link; do
  folders=$own/root as=""
  case $kind in
    link) ln -sf "$own/root/dotfiles/user-dirs.dirs" "$own/root/config/user-dirs.dirs" ;;
    second-name)
      rm -f "$own/root/config/user-dirs.dirs"
      ln "$own/root/dotfiles/user-dirs.dirs" "$own/root/config/user-dirs.dirs"
      ;;
    user-link) folders=$own/user as=$as_user ;;
  esac
  marker=/root-marker who=root
  [ -z "$as" ] || marker=/user-marker who="user $user"
  if ! private_tmp "$own/tmp-$kind" "$0" "$info"; then
    echo "skipped: $who's own user-dirs.dirs, a $kind: $tmp_skip"
    continue
  fi
  code=0
  run_step "$who's mrvinfo, its own user-dirs.dirs a $kind" 120 $in_tmp $as env -u TMPDIR HOME="$folders/home" \
    XDG_CONFIG_HOME="$folders/config" DISPLAY= "$info" >"$work/info.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] && grep -q "^ *Desktop  *$marker/*$" "$work/info.txt" ||
    fail "$who's mrvinfo, its own user-dirs.dirs a $kind: exit $code: $(cat "$work/info.txt")"
  echo "ok: $who's own user-dirs.dirs, a $kind: mrvinfo shows the desktop it names"
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "skipped: every row: $tmp_skip"
  exit 77
fi
echo "sandbox users: all checks passed"
