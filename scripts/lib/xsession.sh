# Helpers shared by the scripts that drive the program in an X server of
# their own (the package check, the screenshots, the end-to-end test).
# Source it; it defines functions only.

# Stops process $1 (if any): TERM, then KILL after 5 s.
stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
}

# Polls `condition` (a command) every 0.1 s for at most `seconds`.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Starts Xvfb on a display it picks itself, logging to $1/xvfb.log; sets
# xvfb_pid and exports DISPLAY. Returns 1 when the server does not come up
# within 30 s.
start_xvfb() {
    local dir=$1
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    xvfb_ready() { [ -s "$dir/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; }
    wait_for 30 xvfb_ready && [ -s "$dir/display" ] || return 1
    DISPLAY=":$(head -n 1 "$dir/display")"
    export DISPLAY
    timeout 10 xdpyinfo >/dev/null 2>&1
}
