#!/bin/sh
# Four emulated HC11F1 boards against one: varnel-load --auto --read of a
# small file (RAM and EEPROM, read back from the EEPROM), timed from start
# to end; the ratio of four boards to one shows that the ports run at once.
# usage: bench/readback/boards.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
pids=
trap 'for p in $pids; do kill $p 2>/dev/null || true; done; rm -rf "$work"' EXIT
cp "$build/firmware/VarnelF1.bin" "$work/"
cd "$work"
export XDG_CONFIG_HOME=$work
printf 'S11303A00102030405060708090A0B0C0D0E0F10C1\r\nS113FE00A0A1A2A3A4A5A6A7A8A9AAABACADAEAF76\r\nS9030000FC\r\n' > prog.s19
for n in 1 2 3 4; do
    "$build/tools/hc11sim/hc11sim" --emulate F1 --link "$work/chip$n" > "$work/sim$n.out" &
    pids="$pids $!"
done
for n in 1 2 3 4; do while [ ! -e "$work/chip$n" ]; do sleep 0.05; done; done
time_of() {
    start=$(date +%s.%N)
    "$build/cli/varnel-load" --cpu F1 --auto --read FE00-FE3F -o "back-%p.s19" "$@" prog.s19 > /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
# Each board needs a fresh bootstrap mode for its Initialise: the first
# run uses chip1, the second all four, so chip1 is restarted in between.
one=$(time_of -p "$work/chip1")
kill $(echo $pids | cut -d' ' -f1); rm -f "$work/chip1"
"$build/tools/hc11sim/hc11sim" --emulate F1 --link "$work/chip1" > "$work/sim1b.out" &
pids="$pids $!"
while [ ! -e "$work/chip1" ]; do sleep 0.05; done
four=$(time_of -p "$work/chip1" -p "$work/chip2" -p "$work/chip3" -p "$work/chip4")
echo "one board: $one s; four boards: $four s; ratio $(echo "scale=3; $four / $one" | bc)"
