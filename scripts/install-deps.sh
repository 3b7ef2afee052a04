#!/usr/bin/env bash
# Installs what building, running and testing Varnel needs on Debian 12.
# Runs apt-get as root (through sudo when started by another user) and only
# when something is missing, so repeated runs are quick.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  xvfb xauth xdotool x11-utils imagemagick
  dbus-daemon at-spi2-core
  qt6-svg-dev
  clang libclang-rt-14-dev
  dpkg-dev file lintian desktop-file-utils
)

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
