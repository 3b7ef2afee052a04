#!/usr/bin/env bash
# Builds and runs the file search benchmark: the search through the real main
# window against find(1) on a generated tree of about 20,000 directories and
# 100,000 files. Arguments go to the program: [directories [files [rounds [fan-out]]]];
# "10000 10000 3 10000" is one folder of 10,000 subfolders.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# BUILD_DIR may name an existing build directory; a new one is made for a
# release build without the tests.
build="${BUILD_DIR:-$top/build-bench}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j2 --target bench_search
QT_QPA_PLATFORM=offscreen exec "$build/bench/search/bench_search" "$@"
