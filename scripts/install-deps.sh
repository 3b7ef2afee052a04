#!/usr/bin/env bash
# Installs what Varnel needs on Debian 12, by profile:
#   run  what building and running the program needs (scripts/run.sh)
#   all  that, and what the tests, the screenshots, the sanitizer and fuzz
#        builds and the package check need (the default)
# Runs apt-get as root (through sudo when started by another user) and only
# when something is missing, so repeated runs are quick.
#
# usage: scripts/install-deps.sh [run|all]
set -euo pipefail

profile=${1:-all}
# The compiler and build tools, Qt, the face the windows are laid out for
# (mainwin/designfont.cpp: without it captions are clipped), and the GNU
# binutils for the 68HC11 that assemble the boot images (firmware/); ccache
# keeps compiles for the next build, in this folder or another clone.
packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-serialport-dev qt6-svg-dev libgl-dev
  fonts-liberation2
  binutils-m68hc1x
)
case $profile in
run) ;;
all)
  packages+=(
    xvfb xauth xdotool x11-utils imagemagick
    dbus-daemon at-spi2-core
    clang libclang-rt-14-dev
    dpkg-dev file lintian desktop-file-utils
    strace bsdutils
  )
  ;;
*)
  echo "usage: $0 [run|all]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
