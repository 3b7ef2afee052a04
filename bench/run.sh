#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, printing one line per
# figure, each a ratio against a baseline measured in the same run:
#   transfer: echo round trip on echopeer, system calls per echoed byte
#     (strace), wire-paced send, idle wait, the window's longest stall
#   start-up and memory against a minimal Qt Widgets program
#   file search against find(1)
#   varnel-load on four paced ports at once against one port
#   the emulated 68HC11 as a multiple of real time (E clock 2 MHz)
#   Initialise at the boot ROM's fast speed against 1200 baud (emulated F1, E9)
# Figures on a shared machine vary from run to run; compare ratios, and
# record them with the machine and date in bench/RESULTS.md.
#
# usage: bench/run.sh            BUILD_DIR may name a build folder to use.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build-bench}"
"$top/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j2 --target transferbench sendjob echopeer hc11sim startupbench bench_search multiportbench emulatorbench fastbootbench >/dev/null
export QT_QPA_PLATFORM=offscreen

echo "== $(date -u +%Y-%m-%d) on $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)"
# A benchmark that fails says so, and the others still run.
failed=0
run() {
  "$@" || { echo "FAILED ($?): ${1##*/}"; failed=1; }
}
run "$build/bench/transfer/transferbench" 2>/dev/null
run "$top/bench/transfer/syscalls.sh" "$build"
run "$build/bench/startup/startupbench" 2>/dev/null
search=$("$build/bench/search/bench_search" 2>/dev/null) || { echo "FAILED ($?): bench_search"; failed=1; }
echo "$search" | tail -1
run "$build/bench/multiport/multiportbench" 2>/dev/null
run "$build/bench/emulator/emulatorbench"
run "$build/bench/fastboot/fastbootbench" 2>/dev/null
exit $failed
