#!/bin/sh
# Makes a fresh Debian 12 machine ready to build and test the engine.
# Run as root (or through sudo). Installs only Debian packages; does nothing
# when every package is already present. Never removes packages.
set -eu

# gdb and procps: a tool test's step that outlives its time limit prints
# the stacks of its processes (tests/tools/work.sh); strace: the save tests
# count each save's syncs and renames (tests/tools/save_syncs_test.sh);
# bubblewrap, uidmap and time: the sandbox rows run the programs in bwrap and
# in user namespaces with subordinate ids, and take a run's peak memory.
PACKAGES="
build-essential cmake pkg-config git
zlib1g-dev libexpat1-dev libjpeg62-turbo-dev libpng-dev
libpoco-dev libssl-dev ca-certificates iproute2
libgtest-dev libgmock-dev libbenchmark-dev
libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra
libx11-dev xdg-utils
libxext-dev libxrandr-dev libxtst-dev libxfixes-dev xvfb
clang libclang-rt-14-dev lld
locales
gdb procps strace
bubblewrap uidmap time
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "setup: missing packages:$missing (run this script as root)" >&2
    exit 1
  fi
else
  SUDO=""
fi

echo "setup: installing$missing"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
