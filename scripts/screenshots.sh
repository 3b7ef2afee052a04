#!/usr/bin/env bash
# Retakes the README's pictures: docs/main-window.png,
# docs/settings-dialog.png and docs/about-box.png. Starts the program in its
# own X server (Xvfb) with a fresh home as its working directory, holding a
# boot image and a few program files, and Com1 pointed at the simulated
# target hc11sim. The main
# window is taken after an Auto-Send of the first file, the settings dialog
# as Options > Settings opens it, the About box as Help > About opens it.
#
# usage: scripts/screenshots.sh [BUILD_DIR]
# Without BUILD_DIR it builds (or brings up to date) the program and hc11sim
# in build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/docs

say() { printf 'screenshots: %s\n' "$*" >&2; }
# stop, wait_for, start_xvfb
. "$top/scripts/lib/xsession.sh"

"$top/scripts/install-deps.sh"
if [ $# -ge 1 ]; then
    build=$(cd "$1" && pwd)
else
    build=$top/build
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" -j2 --target varnel hc11sim
fi
varnel=$build/app/varnel
hc11sim=$build/tools/hc11sim/hc11sim
[ -x "$varnel" ] || { say "no program at $varnel"; exit 1; }
[ -x "$hc11sim" ] || { say "no hc11sim at $hc11sim"; exit 1; }

# The window's client area below the menu bar, and the first entry of the
# file list in it.
readonly CLIENT_HEIGHT=343
readonly FIRST_FILE_X=38 FIRST_FILE_Y=40

tmp=$(mktemp -d "${TMPDIR:-/tmp}/varnel-shots.XXXXXX")
xvfb_pid='' varnel_pid='' sim_pid=''

cleanup() {
    stop "$varnel_pid"
    stop "$sim_pid"
    stop "$xvfb_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    say "FAILED: $*"
    [ -s "$tmp/varnel.log" ] && sed 's/^/  /' "$tmp/varnel.log" >&2
    exit 1
}

# Prints the first visible window whose name is exactly $1, waiting up to 30 s.
window_named() {
    timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true
}

# Saves window $1 as $2, without time stamps so that an unchanged window
# gives an unchanged file.
capture() {
    import -display "$DISPLAY" -window "$1" -define png:exclude-chunks=date,time "$2" ||
        fail "import could not capture window $1"
    say "wrote ${2#"$top"/}"
}

# ---- an X server on a display it picks itself
start_xvfb "$tmp" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"


# ---- the simulated target
"$hc11sim" --link "$tmp/hc11" --report "$tmp/report" >"$tmp/hc11sim.out" 2>&1 &
sim_pid=$!
sim_ready() { [ -e "$tmp/hc11" ] && [ -f "$tmp/report" ]; }
wait_for 20 sim_ready || fail "hc11sim did not come up: $(cat "$tmp/hc11sim.out")"

# ---- a home with a boot image and a few program files, as the working
# directory; Com1 is the simulated target
home=$tmp/home
mkdir -p "$home/.config" "$tmp/runtime"
chmod 700 "$tmp/runtime"
printf '[Ports]\nCom1=%s\n' "$tmp/hc11" >"$home/.config/Varnel.conf"
head -c 256 /dev/zero >"$home/VarnelF1.bin"
for name in blink monitor uart-echo; do
    printf 'S11320000102030405060708090A0B0C0D0E0F1044\r\nS9030000FC\r\n' >"$home/$name.Hex"
done
(
    cd "$home" || exit 1
    exec env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$tmp/runtime" \
        LANG=C.UTF-8 "$varnel"
) >"$tmp/varnel.log" 2>&1 &
varnel_pid=$!

window=$(window_named Corvane)
[ -n "$window" ] || fail "the window \"Corvane\" did not appear"
xdotool windowfocus --sync "$window" || fail "cannot focus the main window"

# Select the first file (a click, as a user would) and Auto-Send it.
height=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^HEIGHT=//p')
menu_bar=$((height - CLIENT_HEIGHT))
xdotool mousemove --window "$window" "$FIRST_FILE_X" $((menu_bar + FIRST_FILE_Y)) click 1 &&
    xdotool key alt+a || fail "cannot click the file list or send Alt+A"
verified() { grep -q '^command V ' "$tmp/report"; }
wait_for 60 verified || fail "Auto-Send did not reach its verify within 60 s"
sleep 1 # the last echo, the message line, the repaint
mkdir -p "$out"
capture "$window" "$out/main-window.png"

xdotool key alt+o && sleep 0.3 && xdotool key s || fail "cannot send Alt+O, S"
dialog=$(window_named 'Varnel Settings')
[ -n "$dialog" ] || fail "Options > Settings did not open the window \"Varnel Settings\""
sleep 1
capture "$dialog" "$out/settings-dialog.png"

# OK (Enter) closes the dialog.
xdotool windowfocus --sync "$dialog" && xdotool key Return || fail "cannot close the settings dialog"

xdotool windowfocus --sync "$window" && xdotool key alt+h && sleep 0.3 && xdotool key a ||
    fail "cannot send Alt+H, A"
about=$(window_named 'About Varnel')
[ -n "$about" ] || fail "Help > About did not open the window \"About Varnel\""
sleep 1
capture "$about" "$out/about-box.png"

# OK (Enter, it has the focus) closes the About box, Exit (Alt+X) the program.
xdotool windowfocus --sync "$about" && xdotool key Return &&
    xdotool windowfocus --sync "$window" && xdotool key alt+x || true
