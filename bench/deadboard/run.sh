#!/bin/sh
# How long varnel-load takes to report a dead board with its default
# --timeout: the board (hc11sim) silent from the start, and silent from the
# 30th byte of the file on. The baseline is the default timeout itself, so
# the ratio shows what the program adds to the wait it was told to make.
# usage: bench/deadboard/run.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-3}
sim=$build/tools/hc11sim/hc11sim
load=$build/cli/varnel-load
work=$(mktemp -d)
trap 'kill $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
printf 'S11303000102030405060708090A0B0C0D0E0F1061\r\nS113FE00A0A1A2A3A4A5A6A7A8A9AAABACADAEAF76\r\nS9030000FC\r\n' > "$work/demo.s19"
timeout=$("$load" --help | sed -n 's/.*(default \([0-9]*\)).*/\1/p' | head -1)
simpid=
for silent in 0 30; do
    for run in $(seq "$runs"); do
        "$sim" --loader --silent-after "$silent" --link "$work/board" > "$work/sim.out" &
        simpid=$!
        while [ ! -e "$work/board" ]; do sleep 0.05; done
        start=$(date +%s.%N)
        status=0
        XDG_CONFIG_HOME=$work "$load" --send -p "$work/board" "$work/demo.s19" > /dev/null 2> "$work/err" || status=$?
        end=$(date +%s.%N)
        kill "$simpid"; wait "$simpid" 2>/dev/null || true
        rm -f "$work/board"
        echo "silent after byte $silent, run $run: exit $status after $(echo "$end - $start" | bc) s," \
             "ratio to the ${timeout} s timeout $(echo "scale=3; ($end - $start) / $timeout" | bc)"
        sed 's/^/    /' "$work/err"
    done
done
