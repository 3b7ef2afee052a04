#!/usr/bin/env bash
# Builds and runs the file search benchmark: the search through the real main
# window against find(1) on a generated tree of about 20,000 directories and
# 100,000 files. Arguments go to the program:
#   [--a11y] [--pattern=GLOB] [directories [files [rounds [fan-out]]]]
# "10000 10000 3 10000" is one folder of 10,000 subfolders.
#
# With --a11y the program runs on X (Xvfb) in a D-Bus session of its own with
# the desktop's accessibility bus started (scripts/lib/a11y-session.sh), as a
# desktop with a screen reader has it; the program's stand-in for the screen
# reader then hears every accessibility event the window sends.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# BUILD_DIR may name an existing build directory; a new one is made for a
# release build without the tests.
build="${BUILD_DIR:-$top/build-bench}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j2 --target bench_search
bench="$build/bench/search/bench_search"

case " $* " in
*" --a11y "*) exec "$top/scripts/lib/a11y-session.sh" "$bench" "$@" ;;
*) QT_QPA_PLATFORM=offscreen exec "$bench" "$@" ;;
esac
