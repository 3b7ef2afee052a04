#!/bin/sh
# How long varnel-load --read takes for 1 KB (FC00-FFFF: external memory and
# the F1's EEPROM) on the emulated HC11F1 with our loader at 9600 baud,
# against the wire time of the characters exchanged: CR, R and 8 address
# digits each way (echo-paced), then 64 records of 44 characters and the
# 12-character S9 line from the board, 10 bits a character.
# usage: bench/readback/run.sh [BUILD_DIR] [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
work=$(mktemp -d)
trap 'kill $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$build/firmware/VarnelF1.bin" "$work/"
"$build/tools/hc11sim/hc11sim" --emulate F1 --link "$work/chip" > "$work/sim.out" &
simpid=$!
while [ ! -e "$work/chip" ]; do sleep 0.05; done
cd "$work"
export XDG_CONFIG_HOME=$work
"$build/cli/varnel-load" -p "$work/chip" --cpu F1 --init > /dev/null
wire=$(echo "scale=4; (2 * 10 + 64 * 44 + 12) * 10 / 9600" | bc)
for run in $(seq "$runs"); do
    ms=$("$build/cli/varnel-load" -p "$work/chip" --read FC00-FFFF -o back.s19 --json |
         sed -n 's/.*"elapsedMs": \([0-9]*\),*$/\1/p' | tail -1)
    echo "run $run: read of 1 KB took $ms ms; wire time $wire s; ratio $(echo "scale=3; $ms / 1000 / $wire" | bc)"
done
