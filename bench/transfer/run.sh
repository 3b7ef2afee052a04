#!/usr/bin/env bash
# Builds and runs the transfer benchmarks (transferbench). Arguments go to
# the program: [--a11y] [echo] [wire] [idle] [stalls] [linestalls].
#
# Without --a11y the window runs on Qt's offscreen platform. With --a11y it
# runs in a real X window (Xvfb) with the desktop's accessibility bus on and
# a stand-in screen reader hearing every accessibility event
# (scripts/lib/a11y-session.sh), as on a desktop where any assistive tool runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# BUILD_DIR may name an existing build directory; a new one is made for a
# release build without the tests.
build="${BUILD_DIR:-$top/build-bench}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j2 --target transferbench echopeer hc11sim >/dev/null
bench="$build/bench/transfer/transferbench"

case " $* " in
*" --a11y "*) exec "$top/scripts/lib/a11y-session.sh" "$bench" "$@" ;;
*) QT_QPA_PLATFORM=offscreen exec "$bench" "$@" ;;
esac
