#!/bin/sh
# The installer run by a user for themselves and by root for a user, each
# in the user's folders (HOME, TMPDIR and the XDG folders, no display):
#  - a user's own install reaches its data folder through a link in another
#    user's folder and installs; root's install for the user through the
#    same link is refused naming it, and nothing is made;
#  - root's install for a user whose font configuration (fonts.conf in the
#    config folder and ~/.fonts.conf) names a font folder of theirs and a
#    cache folder only root may reach writes nothing there and, under
#    strace, never names a file of that configuration; the user's own
#    install, and root's in root's own folders, still obey theirs.
# Needs root, which drops to the users with setpriv (skip: 77 otherwise);
# the strace rows are skipped without strace.
# Usage: mv2011setup_users_test.sh TEST-INSTALLER
set -eu
installer=$1
. "$(dirname "$0")/work.sh"
user=1001
other=1002
if [ "$(id -u)" -ne 0 ] || ! setpriv --reuid=$user --regid=$user --clear-groups true 2>/dev/null; then
  echo "skip: not root, so no install can be run as a user or for one"
  exit 77
fi
chmod 755 "$work"

# A fresh root of folders for OWNER (a user number, 0 for root's own):
# HOME, TMPDIR and the XDG folders, exported, and no display.
new_root() {
  root=$work/$1
  mkdir -p "$root/home" "$root/tmp" "$root/config" "$root/data" "$root/cache"
  chown -R "$2:$2" "$root"
  export HOME="$root/home" TMPDIR="$root/tmp" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
    XDG_CACHE_HOME="$root/cache"
  unset DISPLAY || true
}

# install NAME [user]: runs the installer as the step NAME, as the user
# when the second argument is "user", its output in out.txt and err.txt
# and its exit code in $code.
install() {
  set +e
  if [ "${2:-}" = user ]; then
    run_step "$1" 120 setpriv --reuid=$user --regid=$user --clear-groups "$installer" >"$work/out.txt" 2>"$work/err.txt"
  else
    run_step "$1" 120 "$installer" >"$work/out.txt" 2>"$work/err.txt"
  fi
  code=$?
  set -e
}

# The data folder reached through a link in a folder of user $other: the
# link leads to the user's own data folder.
link_data_through_other() {
  mkdir "$root/shared"
  ln -s "$root/data" "$root/shared/data"
  chown -h $other:$other "$root/shared" "$root/shared/data"
  export XDG_DATA_HOME="$root/shared/data"
}

new_root own_install $user
link_data_through_other
install "a user's own install through another user's link" user
[ "$code" -eq 0 ] || fail "a user's own install through another user's link: exit code $code: $(cat "$work/err.txt")"
[ "$(ls -A "$root/data/Marevo2011" | tr '\n' ' ')" = "MV2011.so npmv2011.so " ] ||
  fail "a user's own install through another user's link left: $(ls -A "$root/data/Marevo2011")"
[ "$(stat -c %u "$root/data/Marevo2011/npmv2011.so")" = $user ] || fail "the installed library is not the user's"
grep -q "Marevo2011/npmv2011.so" "$root/config/marevo/registry/hkcu.reg" ||
  fail "a user's own install: no plug-in path: $(cat "$root/config/marevo/registry/hkcu.reg")"
echo "ok: a user's own install through a link in another user's folder installs"

new_root root_for_user $user
link_data_through_other
install "root's install for a user through another user's link"
[ "$code" -eq 1 ] || fail "root's install through another user's link: exit code $code: $(cat "$work/err.txt")"
grep -qxF "mv2011setup: cannot lock the install folder $root/shared/data/Marevo2011: $root/shared/data is a link another user may change" \
  "$work/err.txt" || fail "root's install through another user's link said: $(cat "$work/err.txt")"
[ ! -e "$root/data/Marevo2011" ] || fail "root's refused install left: $(ls -A "$root/data/Marevo2011")"
! grep -q "MozillaPlugins\|MV2011" "$root/config/marevo/registry/hkcu.reg" 2>/dev/null ||
  fail "root's refused install left keys: $(cat "$root/config/marevo/registry/hkcu.reg")"
echo "ok: root's install for a user through the same link is refused naming it"

# A font configuration in the root's folders (fonts.conf in the config
# folder and ~/.fonts.conf) naming a folder of fonts without a cache (so
# that fontconfig writes one) and the cache folder $1.
font=$(find /usr/share/fonts -name '*.ttf' 2>/dev/null | head -n 1)
[ -n "$font" ] || fail "no font file below /usr/share/fonts"
font_configuration() {
  mkdir -p "$root/config/fontconfig" "$root/home/fonts"
  cp "$font" "$root/home/fonts/"
  cat >"$root/config/fontconfig/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$root/home/fonts</dir><cachedir>$1</cachedir></fontconfig>
CONF
  cp "$root/config/fontconfig/fonts.conf" "$root/home/.fonts.conf"
  chown -R "$2:$2" "$root/config/fontconfig" "$root/home"
}

# Root's install for the user: the cache folder only root may reach gets
# nothing, and nothing of fontconfig's lands in the user's folders.
mkdir -m 700 "$work/secret"
new_root fonts_for_user $user
font_configuration "$work/secret/cache" $user
install "root's install for a user with a font configuration"
[ "$code" -eq 0 ] || fail "root's install with the user's font configuration: exit code $code: $(cat "$work/err.txt")"
[ -z "$(ls -A "$work/secret")" ] || fail "root wrote where the user's fonts.conf said: $(find "$work/secret")"
[ -z "$(find "$root" -name 'CACHEDIR.TAG' -o -name '*.cache-*')" ] ||
  fail "root wrote fontconfig's caches into the user's folders: $(find "$root" -name 'CACHEDIR.TAG' -o -name '*.cache-*')"
echo "ok: root's install for a user writes nothing where the user's fonts.conf says"
if command -v strace >/dev/null 2>&1; then
  new_root fonts_traced $user
  font_configuration "$work/secret/cache" $user
  set +e
  # LeakSanitizer cannot run under strace (the other rows look for leaks).
  run_step "root's install for a user, traced" 120 env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -o "$work/trace.txt" -e trace=%file "$installer" >"$work/out.txt" 2>"$work/err.txt"
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "root's traced install: exit code $code: $(cat "$work/err.txt")"
  grep -q "hkcu.reg" "$work/trace.txt" || fail "the trace shows no registry: $(tail -n 5 "$work/trace.txt")"
  grep -v "$root" "$work/trace.txt" | grep -q 'fonts\.conf' || fail "the trace shows no font configuration read"
  ! grep -E "$root/(config/fontconfig|home/\.fonts|home/fonts|cache/fontconfig|data/fonts)|$work/secret" \
    "$work/trace.txt" >"$work/named.txt" || fail "root's install named the user's font files: $(head -n 5 "$work/named.txt")"
  echo "ok: root's install for a user never names the user's font configuration, fonts or caches"
else
  echo "skipped: no strace to show what root's install opens"
fi

# Their own configuration still holds for the user and for root in its
# own folders: each writes its cache where its fonts.conf says.
new_root fonts_own $user
font_configuration "$root/home/font-cache" $user
install "a user's own install with their font configuration" user
[ "$code" -eq 0 ] || fail "a user's own install with their font configuration: exit code $code: $(cat "$work/err.txt")"
[ -f "$root/home/font-cache/CACHEDIR.TAG" ] || fail "the user's own fonts.conf was not obeyed: $(ls -A "$root/home")"
echo "ok: a user's own install obeys their fonts.conf"
new_root fonts_root 0
chmod 700 "$root"
font_configuration "$root/home/font-cache" 0
install "root's own install with its font configuration"
[ "$code" -eq 0 ] || fail "root's own install with its font configuration: exit code $code: $(cat "$work/err.txt")"
[ -f "$root/home/font-cache/CACHEDIR.TAG" ] || fail "root's own fonts.conf was not obeyed: $(ls -A "$root/home")"
echo "ok: root's install in its own folders obeys its fonts.conf"
echo "mv2011setup users: all checks passed"
