#!/usr/bin/env bash
# Counts the system calls per echoed byte of an echo-paced send through the
# loading engine (sendjob), on echopeer: strace writes one trace per thread,
# and the line thread is the one that opens the device. A send of N bytes
# minus a send of 1 byte, divided by N - 1, leaves what each byte costs in
# the steady state. The raw loop (sendjob --raw) is counted the same way as
# the baseline: one write and one read per byte.
#
# usage: bench/transfer/syscalls.sh BUILD_DIR [BYTES] [RUNS]
set -euo pipefail
build=$1
bytes=${2:-8192}
runs=${3:-3}
bin="$build/bench/transfer"
work=$(mktemp -d)
peer=
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/echopeer" >"$work/device" &
peer=$!
for _ in $(seq 50); do [ -s "$work/device" ] && break; sleep 0.1; done
device=$(head -1 "$work/device")
head -c "$bytes" /dev/urandom >"$work/big"
head -c 1 /dev/urandom >"$work/small"

# Prints "<total> <name>=<count>..." for the thread that opened the device.
count() {
  local dir="$work/trace.$1"
  rm -rf "$dir" && mkdir "$dir"
  shift
  strace -f -ff -qq -o "$dir/t" "$@" >/dev/null
  local line
  line=$(grep -l "open.*\"${device//\//\\/}\"" "$dir"/t.* | head -1)
  [ -n "$line" ] || { echo "no thread opened $device" >&2; exit 1; }
  # Totals per call name, whole process last.
  sed -n 's/^\([a-z_0-9]*\)(.*/\1/p' "$line" | sort | uniq -c | awk '{printf "%s=%s ", $2, $1} END {print ""}'
  echo "all=$(cat "$dir"/t.* | grep -c '^[a-z_0-9]*(')"
}

# Per byte: the counts of the big send minus the small one's, over N - 1.
perbyte() {
  local big small
  big=$(count big "$@" "$device" "$work/big" | tr '\n' ' ')
  small=$(count small "$@" "$device" "$work/small" | tr '\n' ' ')
  awk -v big="$big" -v small="$small" -v n="$bytes" '
    function parse(text, into,   i, parts, kv) {
      split(text, parts, " ")
      for (i in parts) if (split(parts[i], kv, "=") == 2) into[kv[1]] = kv[2]
    }
    BEGIN {
      parse(big, b); parse(small, s)
      line = 0; out = ""
      for (k in b) {
        if (k == "all") continue
        d = (b[k] - s[k]) / (n - 1)
        line += d
        if (d >= 0.005) out = out sprintf(" %s %.3f", k, d)
      }
      printf "line thread %.3f (%s), whole process %.3f\n", line, substr(out, 2), (b["all"] - s["all"]) / (n - 1)
    }'
}

echo "system calls per echoed byte, $bytes bytes minus 1 byte, echopeer, strace -f:"
for run in $(seq "$runs"); do
  echo "  run $run: raw loop: $(perbyte "$bin/sendjob" --raw)"
  echo "  run $run: engine:   $(perbyte "$bin/sendjob")   (goal 2)"
done
