#!/bin/sh
# What a program finds where it reads or writes a file is named, in the
# same words by every program:
# - every writer (mrvview --out, mrvscene resave and text, mrvplan --save,
#   mrvarchive pack, the host's :snapshot) refuses a pipe, a socket, a
#   folder, a read-only file (root too keeps to the mode bits), a link out
#   of its folder (leading to a file or to nothing) and a name too long,
#   saying which, before its work: mrvview draws no frame;
# - what was there stays as it was, nothing is made where a link leads and
#   no hidden work file is left;
# - mrvarchive list and extract of a pipe, a socket, a device or a folder,
#   and extract onto a pipe or a folder inside FOLDER, name it;
# - a link in its own folder to a name not yet made is written through.
# Usage: refusals_test.sh MRVVIEW MRVHOST MRVSCENE MRVPLAN MRVARCHIVE
set -u
view=$1
host=$2
scene=$3
plan=$4
archive=$5
. "$(dirname "$0")/work.sh"
cd "$work" || fail "no work folder"
mkdir -p home config data cache tmp t outside src
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache"
unset DISPLAY

# run STEP COMMAND...: runs COMMAND within 60 s (output in out.txt, exit
# code in $code); a run that does not end in time fails the test naming
# STEP.
run() {
  step=$1
  shift
  code=0
  run_step "$step" 60 "$@" >out.txt 2>&1 || code=$?
}

run "writing the sample" "$scene" sample sample.mrv
[ $code -eq 0 ] || fail "writing the sample: $(cat out.txt)"
echo "CreatePlanTool('House')" >plan.txt
printf 'packed' >src/a.txt
run "packing the archive" "$archive" pack src.mrv src
[ $code -eq 0 ] || fail "packing the archive: $(cat out.txt)"

# The targets, each under a name an image writer takes, with the words
# that name it.
make_socket() {
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"
}
long=$(printf '%0252d' 0 | tr 0 c).png
mkfifo t/pipe.png
mkdir t/folder.png
printf 'the user%ss read-only file' "'" >t/readonly.png
chmod 444 t/readonly.png
printf 'the user%ss file elsewhere' "'" >outside/kept.png
ln -s ../outside/kept.png t/out-link.png
ln -s ../outside/missing.png t/out-dangling.png
targets="pipe folder readonly out-link out-dangling long"
if command -v python3 >/dev/null 2>&1; then
  make_socket t/socket.png || fail "making a socket"
  targets="$targets socket"
else
  echo "ok: no python3, the socket rows skipped"
fi
if [ "$(id -u)" -eq 0 ]; then
  # Another user's 0640 file: root may open it, its mode bits say no.
  printf 'another user%ss file' "'" >t/theirs.png
  chown 1001:1001 t/theirs.png
  chmod 640 t/theirs.png
  mknod t/device.png c 1 3
  targets="$targets theirs device"
fi
# What the targets folder holds, with each entry's kind, mode, owner, size
# and link.
listing() {
  ls -lA --time-style=+ t | sed 1d
}
listing >listing.kept
cp t/readonly.png readonly.kept
cp outside/kept.png outside.kept
# words TARGET: what every program says it found at TARGET.
words() {
  case $1 in
    pipe) echo "it is a pipe, not a file" ;;
    socket) echo "it is a socket, not a file" ;;
    device) echo "it is a device, not a file" ;;
    folder) echo "it is a folder, not a file" ;;
    readonly | theirs) echo "it is read-only" ;;
    out-link | out-dangling) echo "it is a link out of its folder" ;;
    long) echo "the name is too long" ;;
  esac
}
path_of() {
  if [ "$1" = long ]; then echo "$work/t/$long"; else echo "$work/t/$1.png"; fi
}
# unchanged STEP: the targets are as they were, nothing was made where a
# link leads, and no hidden work file is left.
unchanged() {
  listing | cmp -s - listing.kept || fail "$1 changed the targets: $(listing)"
  [ -z "$(ls -A t/folder.png)" ] || fail "$1 wrote into the folder"
  cmp -s t/readonly.png readonly.kept && cmp -s outside/kept.png outside.kept || fail "$1 changed a file"
  [ "$(ls -A outside)" = kept.png ] || fail "$1 made a file where a link leads: $(ls -A outside)"
}

# Each writer refuses each target before its work, with one line.
for target in $targets; do
  file=$(path_of "$target")
  expected="cannot write $file: $(words "$target")"
  for writer in view resave text plan pack; do
    case $writer in
      view) run "mrvview --out $target" "$view" --frames 100000 --size 64x48 --timing --out "$file" sample.mrv ;;
      resave) run "mrvscene resave onto $target" "$scene" resave sample.mrv "$file" ;;
      text) run "mrvscene text onto $target" "$scene" text "$file" hi ;;
      plan) run "mrvplan --save onto $target" "$plan" build plan.txt --save "$file" ;;
      pack) run "mrvarchive pack onto $target" "$archive" pack "$file" src ;;
    esac
    program=mrv$writer
    case $writer in resave | text) program=mrvscene ;; pack) program=mrvarchive ;; esac
    # mrvplan prints the plans it built before it saves them.
    line=$(grep "^$program: " out.txt)
    [ $code -eq 1 ] && [ "$line" = "$program: $expected" ] || fail "$writer onto $target: exit $code: $(cat out.txt)"
    # mrvview ends before its first frame.
    ! grep -q "first frame" out.txt || fail "mrvview drew before refusing $target: $(cat out.txt)"
    unchanged "$writer onto $target"
  done
  echo "ok: every writer says of $target: $(words "$target")"
done
# The host's :snapshot, all targets in one run.
: >snap.txt
for target in $targets; do printf ':snapshot %s\n' "$(path_of "$target")" >>snap.txt; done
printf ':quit\n' >>snap.txt
run ":snapshot" sh -c "\"$host\" --offscreen <snap.txt"
[ $code -eq 0 ] || fail ":snapshot: exit $code: $(cat out.txt)"
for target in $targets; do
  grep -qxF "error cannot write $(path_of "$target"): $(words "$target")" out.txt ||
    fail ":snapshot onto $target: $(cat out.txt)"
done
unchanged ":snapshot"
echo "ok: :snapshot names every target alike"

# Readers: a pipe, a socket, a device and a folder are named, never waited
# on.
sources="t/pipe.png:pipe t/folder.png:folder /dev/zero:device"
[ -S t/socket.png ] && sources="$sources t/socket.png:socket"
for source in $sources; do
  path=${source%:*} kind=${source#*:}
  case $path in /*) ;; *) path=$work/$path ;; esac
  for command in list extract; do
    if [ $command = list ]; then
      run "mrvarchive list of a $kind" "$archive" list "$path"
    else
      run "mrvarchive extract of a $kind" "$archive" extract "$path" "$work/x"
    fi
    [ $code -eq 1 ] && [ "$(cat out.txt)" = "mrvarchive: $path is a $kind, not a file" ] ||
      fail "mrvarchive $command of a $kind: exit $code: $(cat out.txt)"
  done
  [ ! -e x ] || fail "extracting a $kind made the folder"
  echo "ok: mrvarchive list and extract say $path is a $kind, not a file"
done

# Extract onto a pipe, a folder or a link out of FOLDER inside FOLDER
# names it; nothing is extracted.
for kind in pipe folder link; do
  rm -rf x
  mkdir x
  case $kind in
    pipe) mkfifo x/a.txt && found="is a pipe, not a file" ;;
    folder) mkdir x/a.txt && found="is a folder, not a file" ;;
    link) ln -s ../outside/kept.png x/a.txt && found="is a link out of its folder" ;;
  esac
  run "mrvarchive extract onto a $kind" "$archive" extract src.mrv "$work/x"
  [ $code -eq 1 ] && [ "$(cat out.txt)" = "mrvarchive: entry \"a.txt\" of $work/src.mrv could not be written into \
$work/x: $work/x/a.txt $found; nothing was extracted" ] ||
    fail "extract onto a $kind: exit $code: $(cat out.txt)"
  [ "$(ls -A x)" = a.txt ] && cmp -s outside/kept.png outside.kept || fail "extract onto a $kind left: $(ls -A x)"
  echo "ok: extract says $found"
done

# A link in its own folder to a name not made yet is written through: the
# file is made where it leads and the link stays.
mkdir -p in
ln -s made.mrv in/latest.mrv
run "mrvscene resave through a link in its folder" "$scene" resave sample.mrv in/latest.mrv
[ $code -eq 0 ] && [ -L in/latest.mrv ] && [ -f in/made.mrv ] || fail "resave through a link: $(cat out.txt)"
run "mrvscene info of what the link made" "$scene" info in/latest.mrv
[ $code -eq 0 ] || fail "what the link made is no scene: $(cat out.txt)"
echo "ok: a link in its folder to a missing name is written through"
echo "refusals: all checks passed"
