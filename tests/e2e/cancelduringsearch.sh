#!/usr/bin/env bash
# End-to-end test of the Exit/Cancel button when a Send and a search run
# together: the built program in a real X server (Xvfb), Com1 a simulated
# loader (hc11sim) that takes the first bytes of the file and then falls
# silent, so the Send waits for an echo until it is cancelled.
#
# With real mouse clicks the test selects the file, starts a search of a
# large tree and, while it walks, starts a Send. Once the walk is over the
# Send still runs, so the button must still read "Cancel": a click on it
# must end the Send (the program closes the port and goes on), not the
# program. Alt+X then ends the program, as the button reads "E&xit" again.
#
# usage: cancelduringsearch.sh VARNEL HC11SIM
set -uo pipefail

varnel=${1:?usage: cancelduringsearch.sh VARNEL HC11SIM}
hc11sim=${2:?usage: cancelduringsearch.sh VARNEL HC11SIM}

# Places in the window's client area below the menu bar, in pixels: the
# file list's first entry and the centres of three buttons.
readonly FILE_X=38 FILE_Y=40
readonly SEARCH_X=352 SEARCH_Y=20
readonly SEND_X=352 SEND_Y=156
readonly EXIT_X=432 EXIT_Y=20
readonly CLIENT_HEIGHT=343

name=cancelduringsearch
# tmp, say, stop, wait_for, start_xvfb, screenshot, fail; cleanup on exit
. "$(dirname "$0")/session.sh"

for tool in Xvfb xdpyinfo xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x "$varnel" ] || fail "no program at $varnel"
[ -x "$hc11sim" ] || fail "no hc11sim at $hc11sim"

start_xvfb "$tmp" || fail "Xvfb did not start, or its server does not answer"
display=$DISPLAY

# ---- the loader: answers the carriage return, the letter and 4 file bytes
"$hc11sim" --loader --silent-after 4 --command-gap 100 --link "$tmp/hc11" --report "$tmp/report" \
    >"$tmp/hc11sim.out" 2>"$tmp/hc11sim.err" &
sim_pid=$!
sim_ready() { [ -s "$tmp/hc11sim.out" ] && [ -e "$tmp/hc11" ] && [ -f "$tmp/report" ]; }
wait_for 20 sim_ready || fail "hc11sim did not come up"
device=$(readlink -f "$tmp/hc11")

mkdir -p "$tmp/config" "$tmp/runtime" "$tmp/work"
chmod 700 "$tmp/runtime"
printf '[Ports]\nCom1=%s\n' "$tmp/hc11" >"$tmp/config/Varnel.conf"

# ---- the working directory: one file to send and a tree of 80,000 empty
# folders, which takes the walk far longer than a click takes the window.
printf 'S1130000000102030405060708090A0B0C0D0E0F74\r\nS9030000FC\r\n' >"$tmp/work/prog.hex"
for d in $(seq 320); do
    mkdir -p "$tmp/work/tree/d$d/e"{1..250} || fail "cannot make the tree"
done

(
    cd "$tmp/work" || exit 1
    unset QT_QPA_PLATFORM
    export DISPLAY="$display" XDG_CONFIG_HOME="$tmp/config" HOME="$tmp" XDG_RUNTIME_DIR="$tmp/runtime"
    exec "$varnel"
) >"$tmp/varnel.log" 2>&1 &
varnel_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Corvane$' 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "the window \"Corvane\" did not appear"
height=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^HEIGHT=//p')
menu_bar=$((height - CLIENT_HEIGHT))
[ "$menu_bar" -gt 0 ] && [ "$menu_bar" -lt 60 ] || fail "window height $height: expected $CLIENT_HEIGHT plus a menu bar"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"

alive() { kill -0 "$varnel_pid" 2>/dev/null; }
searching() { grep -qx search /proc/"$varnel_pid"/task/*/comm 2>/dev/null; }
port_open() {
    local fd
    for fd in /proc/"$varnel_pid"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$device" ] && return 0
    done
    return 1
}
send_waits() { grep -q '^command L ' "$tmp/report" 2>/dev/null; }

# ---- select the file, start the search and, while it walks, the Send
xdotool mousemove --window "$window" "$FILE_X" $((menu_bar + FILE_Y)) click 1 \
    mousemove --window "$window" "$SEARCH_X" $((menu_bar + SEARCH_Y)) click 1 \
    mousemove --window "$window" "$SEND_X" $((menu_bar + SEND_Y)) click 1 ||
    fail "the clicks could not be sent"

# The loader has taken the first bytes and gone silent: the Send waits.
wait_for 60 send_waits || fail "no Send reached the loader"
searching || fail "the walk had ended before the Send started: the tree is too small for this machine"
say "the Send waits for an echo while the search walks"

searching_over() { ! searching; }
wait_for 300 searching_over || fail "the search did not end"
alive || fail "the program ended during the search"
port_open || fail "the Send ended by itself, but its board is silent"
say "the search is over; the Send still waits"

# ---- the button must read "Cancel": a click ends the Send, not the program
xdotool mousemove --window "$window" "$EXIT_X" $((menu_bar + EXIT_Y)) click 1 || fail "the click could not be sent"
send_cancelled() {
    alive || fail "the click on the button ended the program: it read \"E&xit\" while the Send ran"
    ! port_open
}
wait_for 60 send_cancelled || fail "the click on Cancel did not end the Send"
alive || fail "the program ended"
say "Cancel ended the Send; the program goes on"

# ---- nothing runs any more: Alt+X (the button's "E&xit") ends the program
xdotool key alt+x || fail "the key Alt+X could not be sent"
ended() { ! alive; }
wait_for 60 ended || fail "the program did not end within 60 s of Alt+X"
wait "$varnel_pid"
status=$?
varnel_pid=''
[ "$status" = 0 ] || fail "the program ended with status $status"

passed=1
say "passed"
