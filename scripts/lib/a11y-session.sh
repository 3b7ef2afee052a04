#!/usr/bin/env bash
# Runs a program as on a desktop where an assistive tool runs: on X (Xvfb),
# in a D-Bus session of its own with the desktop's accessibility bus
# started. Qt finds the bus (org.a11y.Bus) and turns accessibility on
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON: whether or not a screen reader has said
# it is running). The benchmarks' --a11y modes run through it.
#
# usage: scripts/lib/a11y-session.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2; exit 2; }
exec xvfb-run -a dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher & launcher=$!
  trap "kill $launcher" EXIT
  sleep 1
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"' a11y-session "$@" \
  2> >(grep --line-buffered -v -e dbus-daemon -e SpiRegistry >&2)
