#!/usr/bin/env bash
# End-to-end test of Auto-Send: the built program runs in a real X server
# (Xvfb) against the simulated target hc11sim on a pseudo-terminal. The test
# picks the program file in the file list with a real mouse click, presses
# Alt+A, and then checks what the target received: the boot image at 1200
# baud, the file loaded with "L", and a clean "V" over the same bytes.
#
# usage: autosend.sh VARNEL HC11SIM
set -uo pipefail

varnel=${1:?usage: autosend.sh VARNEL HC11SIM}
hc11sim=${2:?usage: autosend.sh VARNEL HC11SIM}

# The window's client area below the menu bar, and the file list in it (the
# browser panel sits at the top left corner of the client area).
readonly CLIENT_HEIGHT=343
readonly FILE_LIST_X=8 FILE_LIST_Y=32

name=autosend
# tmp, say, stop, wait_for, start_xvfb, screenshot, fail; cleanup on exit
. "$(dirname "$0")/session.sh"

hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }

for tool in Xvfb xdpyinfo xdotool od; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x "$varnel" ] || fail "no program at $varnel"
[ -x "$hc11sim" ] || fail "no hc11sim at $hc11sim"

# ---- the X server
start_xvfb "$tmp" || fail "Xvfb did not start, or its server does not answer"
display=$DISPLAY
say "X server on $display"

# ---- the simulated target
"$hc11sim" --link "$tmp/hc11" --report "$tmp/report" >"$tmp/hc11sim.out" 2>"$tmp/hc11sim.err" &
sim_pid=$!
sim_ready() { [ -s "$tmp/hc11sim.out" ] && [ -e "$tmp/hc11" ] && [ -f "$tmp/report" ]; }
wait_for 20 sim_ready || fail "hc11sim did not come up"
say "target on $(head -n 1 "$tmp/hc11sim.out")"

# ---- settings: Com1 is the target; no [Properties], so 9600,n,8,1 and HC11F1
mkdir -p "$tmp/config" "$tmp/runtime" "$tmp/work"
chmod 700 "$tmp/runtime"
printf '[Ports]\nCom1=%s\n' "$tmp/hc11" >"$tmp/config/Varnel.conf"

# ---- the working directory: boot image and one program file
# The boot image starts with bytes a careless line setup would swallow or
# translate (NUL, CR, LF, XON, XOFF, ^C, ^Z, ^\, DEL, 0xFF), then more.
boot_escapes='\x00\x0d\x0a\x11\x13\x03\x1a\x1c\x7f\xff\x04\x15\x17\x12\x16\x0f'
for i in $(seq 0 47); do
    boot_escapes+=$(printf '\\x%02x' $(((i * 73 + 29) % 256)))
done
printf "$boot_escapes" >"$tmp/work/VarnelF1.bin"

# S-records of 16 data bytes from 0x2000, with their checksums, CR LF ended.
RANDOM=4711
{
    for address in $(seq $((0x2000)) 16 $((0x20F0))); do
        sum=$((0x13 + (address >> 8) + (address & 0xFF)))
        line=$(printf 'S113%04X' "$address")
        for _ in $(seq 16); do
            byte=$((RANDOM % 256))
            sum=$((sum + byte))
            line+=$(printf '%02X' "$byte")
        done
        printf '%s%02X\r\n' "$line" $((~sum & 0xFF))
    done
    printf 'S9030000FC\r\n'
} >"$tmp/work/prog.hex"
boot_size=$(stat -c %s "$tmp/work/VarnelF1.bin")
file_size=$(stat -c %s "$tmp/work/prog.hex")

# ---- the program, in a real X window
(
    cd "$tmp/work" || exit 1
    unset QT_QPA_PLATFORM
    export DISPLAY="$display" XDG_CONFIG_HOME="$tmp/config" HOME="$tmp" XDG_RUNTIME_DIR="$tmp/runtime"
    exec "$varnel"
) >"$tmp/varnel.log" 2>&1 &
varnel_pid=$!
export DISPLAY="$display"

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Corvane$' 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "the window \"Corvane\" did not appear"
kill -0 "$varnel_pid" 2>/dev/null || fail "the program exited"

# Its height is the client area plus the menu bar.
height=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^HEIGHT=//p')
menu_bar=$((height - CLIENT_HEIGHT))
[ "$menu_bar" -gt 0 ] && [ "$menu_bar" -lt 60 ] ||
    fail "window height $height: expected $CLIENT_HEIGHT plus a menu bar"

# A visible window named "Varnel" is one of the program's message boxes.
message_box() { xdotool search --onlyvisible --name '^Varnel$' >/dev/null 2>&1; }
message_box && fail "a message box is up before anything was pressed"

# Without a window manager nobody gives the window the keyboard: do what
# one would on a click.
xdotool windowfocus --sync "$window" || fail "cannot focus the window"

# Click the first (only) entry of the file list: prog.hex.
xdotool mousemove --window "$window" $((FILE_LIST_X + 30)) $((menu_bar + FILE_LIST_Y + 8)) click 1 ||
    fail "the click on the file list failed"
xdotool key alt+a || fail "the key Alt+A could not be sent"
say "clicked prog.hex, pressed Alt+A"

# ---- wait for the verify to finish
verify_done() {
    grep -q '^command V ' "$tmp/report" 2>/dev/null && return 0
    kill -0 "$varnel_pid" 2>/dev/null || fail "the program exited during Auto-Send"
    kill -0 "$sim_pid" 2>/dev/null || fail "hc11sim exited during Auto-Send"
    message_box && fail "a message box came up during Auto-Send (see the screenshot)"
    return 1
}
wait_for 60 verify_done || fail "no verify command reached the target within 60 s"
screenshot

# ---- what the target received
report=$tmp/report
field() { sed -n "s/^$1 //p" "$report"; }

problems=()
check() { [ "$2" = "$3" ] || problems+=("$1: expected \"$2\", got \"$3\""); }

check "boot line (count and speeds)" "$boot_size 1200" "$(field boot)"
check "boot bytes" "$(hex_of "$tmp/work/VarnelF1.bin")" "$(field boot-bytes)"
check "commands" "L $file_size
V $file_size mismatches 0" "$(field command)"
check "memory after L" "$(hex_of "$tmp/work/prog.hex")" "$(field memory)"
# Boot image, then CR and the letter before each of the two passes.
check "bytes received" "$((boot_size + 2 * (2 + file_size)))" "$(field received)"
check "hang-ups" "0" "$(field hangups)"

if [ ${#problems[@]} -gt 0 ]; then
    for p in "${problems[@]}"; do say "$p"; done
    fail "the target did not receive what Auto-Send should send"
fi

# ---- the Exit button (Alt+X) ends the program by itself and cleanly; a
# sanitizer built into it gets to check for leaks on the way out.
xdotool key alt+x || fail "the key Alt+X could not be sent"
varnel_ended() { ! kill -0 "$varnel_pid" 2>/dev/null; }
wait_for 60 varnel_ended || fail "the program did not end within 60 s of Alt+X"
wait "$varnel_pid"
status=$?
varnel_pid=''
[ "$status" = 0 ] || fail "the program ended with status $status"

passed=1
say "passed: boot $boot_size bytes at 1200 baud, L and V of $file_size bytes"
