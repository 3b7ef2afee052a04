# What the end-to-end scripts share: a temporary folder for the run, the X
# session helpers, messages, and the way out (every process stopped, the
# folder kept with its logs and a screenshot when the run failed). Source it
# after setting `name` (for the messages).

tmp=$(mktemp -d "${TMPDIR:-/tmp}/varnel-e2e.XXXXXX") || exit 1
xvfb_pid='' sim_pid='' varnel_pid='' display='' passed=0

say() { printf '%s: %s\n' "$name" "$*" >&2; }
# stop, wait_for, start_xvfb
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xsession.sh"

screenshot() {
    [ -n "$display" ] || return 0
    if command -v import >/dev/null; then
        import -display "$display" -window root "$tmp/screen.png" 2>/dev/null
    else
        say "no screenshot: ImageMagick's import is not installed"
    fi
}

cleanup() {
    stop "$varnel_pid"
    stop "$sim_pid"
    stop "$xvfb_pid"
    if [ "$passed" = 1 ]; then
        rm -rf "$tmp"
    else
        say "kept $tmp for a look at the logs and the report"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    say "FAILED: $*"
    screenshot
    [ -f "$tmp/screen.png" ] && say "screenshot: $tmp/screen.png"
    for log in report varnel.log hc11sim.err xvfb.log; do
        if [ -s "$tmp/$log" ]; then
            say "---- $log"
            sed 's/^/  /' "$tmp/$log" >&2
        fi
    done
    exit 1
}
