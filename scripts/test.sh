#!/usr/bin/env bash
# Installs what is missing, builds Varnel and its tests from scratch and runs
# every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-test"
"$top/scripts/install-deps.sh"
rm -rf "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$build" -j2
(cd "$build" && ctest --output-on-failure -j2)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
"$top/scripts/sanitize.sh"
# A short bounded run of every fuzz target; longer runs: fuzz/run.sh 600.
"$top/fuzz/run.sh" 10
# The Debian package: built, checked with lintian, installed, started under
# Xvfb and removed again.
"$top/scripts/package-check.sh"
