#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user meets
# it: what it holds and depends on (dpkg-deb), Debian's packaging rules
# (lintian, failing on errors and on a program without a manual page), the
# desktop entry (desktop-file-validate).
# Then it installs the package with apt-get, asks the installed varnel-load
# for its version and a usage error, starts the installed
# /usr/bin/varnel in a real X server (Xvfb) as the desktop menu would (clean
# environment, an empty home as HOME and working directory), waits for the
# window "Corvane" and its icon, opens the settings dialog and confirms it
# with OK (which must write ~/.config/Varnel.conf), leaves through Exit and
# removes the package again.
#
# usage: scripts/package-check.sh [BUILD_DIR]
# With BUILD_DIR (a configured build folder, such as scripts/test.sh's) the
# package is made from it, brought up to date first; the tests it may hold
# are not packaged. Without it the package comes from a release build
# without the tests in build-pkg/ (VARNEL_PKG_BUILD overrides it), kept from
# one run to the next. Installing needs root: another user goes through
# `sudo -n`; without it the install and start are skipped with a message.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${VARNEL_PKG_BUILD:-$top/build-pkg}}"
reuse=$([ $# -ge 1 ] && echo yes || echo no)
. "$top/scripts/lib/build.sh"

say() { printf 'package-check: %s\n' "$*" >&2; }
# stop, wait_for, start_xvfb
. "$top/scripts/lib/xsession.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/varnel-pkg.XXXXXX")
xvfb_pid='' varnel_pid='' installed=0 passed=0 as_root=()


remove_package() {
    [ "$installed" = 1 ] || return 0
    installed=0
    DEBIAN_FRONTEND=noninteractive timeout 300 "${as_root[@]}" \
        apt-get remove -y -q -o DPkg::Lock::Timeout=120 varnel >"$tmp/remove.log" 2>&1
}

cleanup() {
    stop "$varnel_pid"
    stop "$xvfb_pid"
    remove_package || say "apt-get remove varnel failed, see $tmp/remove.log"
    if [ "$passed" = 1 ]; then
        rm -rf "$tmp"
    else
        say "kept $tmp for a look at the logs"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    say "FAILED: $*"
    for log in varnel.log xvfb.log install.log remove.log; do
        if [ -s "$tmp/$log" ]; then
            say "---- $log"
            sed 's/^/  /' "$tmp/$log" >&2
        fi
    done
    exit 1
}


"$top/scripts/install-deps.sh"
for tool in cmake cpack dpkg-deb lintian desktop-file-validate Xvfb xdpyinfo xdotool xprop timeout; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

# ---- build and package
if [ "$reuse" = yes ]; then
    [ -f "$build/CMakeCache.txt" ] || fail "$build is no configured build folder"
    say "packaging the build in $build"
else
    say "building a release in $build"
    configure_build "$build" "$top" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$varnel_werror" ||
        fail "configuring failed"
fi
cmake --build "$build" -j2
# The package of an earlier run (perhaps of another version) goes first.
rm -f "$build"/varnel_*.deb
(cd "$build" && cpack -G DEB >"$tmp/cpack.log") || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/varnel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one varnel_*.deb in $build, found: ${debs[*]}"
deb=${debs[0]}
say "package: $deb"

# ---- what it holds
dpkg-deb --info "$deb" >"$tmp/info" || fail "dpkg-deb --info cannot read the package"
dpkg-deb --contents "$deb" >"$tmp/contents" || fail "dpkg-deb --contents cannot read the package"
problems=()
for path in usr/bin/varnel usr/bin/varnel-load usr/bin/hc11sim; do
    grep -Eq "^-rwxr-xr-x root/root .* \./$path\$" "$tmp/contents" || problems+=("no executable /$path")
done
for path in usr/share/applications/varnel.desktop usr/share/icons/hicolor/scalable/apps/varnel.svg \
    usr/share/icons/hicolor/16x16/apps/varnel.png usr/share/icons/hicolor/48x48/apps/varnel.png \
    usr/share/doc/varnel/copyright usr/share/doc/varnel/changelog.gz \
    usr/share/man/man1/varnel.1.gz usr/share/man/man1/varnel-load.1.gz usr/share/man/man1/hc11sim.1.gz \
    usr/share/varnel/VarnelE9.bin usr/share/varnel/VarnelF1.bin; do
    grep -Eq "^-rw-r--r-- root/root .* \./$path\$" "$tmp/contents" || problems+=("no file /$path")
done
# The dependencies come from the linked libraries (dpkg-shlibdeps), and the
# font the captions are measured for.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in fonts-liberation2 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libstdc++6; do
    [[ ", $depends" == *", $lib"* ]] || problems+=("Depends lacks $lib: $depends")
done
[ "$(dpkg-deb --field "$deb" Package)" = varnel ] || problems+=("the package is not named varnel")

# The desktop entry as packaged: valid, starting a program of the package,
# naming the icon the package installs.
dpkg-deb -x "$deb" "$tmp/root"
desktop=$tmp/root/usr/share/applications/varnel.desktop
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" >"$tmp/desktop.log" 2>&1 ||
        problems+=("desktop-file-validate: $(tr '\n' ' ' <"$tmp/desktop.log")")
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$tmp/root/usr/bin/$exec_name" ] || problems+=("the desktop entry starts \"$exec_name\", not in /usr/bin")
    [ -f "$tmp/root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
        problems+=("the desktop entry names the icon \"$icon_name\", not in the package")
    grep -qx 'Categories=Development;Electronics;' "$desktop" || problems+=("desktop categories are not Development;Electronics")
fi
# packaging/changelog is kept by hand: its newest entry must be this version.
version=$(dpkg-deb --field "$deb" Version)
changelog=$tmp/root/usr/share/doc/varnel/changelog.gz
if [ -f "$changelog" ]; then
    [[ "$(gzip -dc "$changelog" | sed -n 1p)" == "varnel ($version) "* ]] ||
        problems+=("packaging/changelog does not start with version $version")
fi
if [ ${#problems[@]} -gt 0 ]; then
    cat "$tmp/info" "$tmp/contents" >&2
    for p in "${problems[@]}"; do say "$p"; done
    fail "the package does not hold what it should"
fi
say "contents and control data: ok"

# ---- Debian's rules: errors fail, warnings (no manual pages) are shown
if ! timeout 600 lintian --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1; then
    cat "$tmp/lintian.log" >&2
    fail "lintian found errors"
fi
grep -v '^running with root privileges' "$tmp/lintian.log" >&2 || true
# Every program has its manual page.
if grep -q 'no-manual-page' "$tmp/lintian.log"; then
    fail "lintian: a program has no manual page"
fi
say "lintian: no errors, every program has its manual page"

# ---- install it for real
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        as_root=(sudo -n)
    else
        say "SKIPPED installing and starting the package: that needs root or password-less sudo"
        passed=1
        exit 0
    fi
fi
if dpkg-query -W -f='${Status}' varnel 2>/dev/null | grep -q 'install ok installed'; then
    say "note: varnel is installed already; this check replaces it and removes it at the end"
fi
# apt's download user _apt must be able to read the file.
mkdir "$tmp/apt"
chmod 755 "$tmp" "$tmp/apt"
cp "$deb" "$tmp/apt/"
chmod 644 "$tmp/apt/${deb##*/}"
installed=1
DEBIAN_FRONTEND=noninteractive timeout 600 "${as_root[@]}" \
    apt-get install -y -q -o DPkg::Lock::Timeout=120 "$tmp/apt/${deb##*/}" >"$tmp/install.log" 2>&1 ||
    fail "apt-get install of the package failed"
[ -x /usr/bin/varnel ] && [ -x /usr/bin/varnel-load ] && [ -x /usr/bin/hc11sim ] ||
    fail "apt-get installed no /usr/bin/varnel, /usr/bin/varnel-load or /usr/bin/hc11sim"
timeout 10 /usr/bin/hc11sim --help >/dev/null || fail "the installed hc11sim --help failed"
[ "$(timeout 10 /usr/bin/varnel-load --version)" = "varnel-load $version" ] ||
    fail "the installed varnel-load --version does not say $version"
usage_status=0
timeout 10 /usr/bin/varnel-load --bogus 2>/dev/null || usage_status=$?
[ "$usage_status" = 2 ] || fail "the installed varnel-load took an unknown option with status $usage_status, not 2"
# A missing boot image: the installed loader names the folder the package
# put its own images in.
missing=$(cd "$tmp" && timeout 10 /usr/bin/varnel-load --init --cpu F1 -p /dev/null 2>&1 >/dev/null || true)
[[ "$missing" == *"own boot images are in /usr/share/varnel:"* ]] ||
    fail "the installed varnel-load does not name /usr/share/varnel for a missing boot image: $missing"
say "installed with apt-get"

# ---- an X server on a display it picks itself
start_xvfb "$tmp" || fail "Xvfb did not start, or its server does not answer"

# ---- the installed program, started as from the desktop menu
home=$tmp/home
mkdir -p "$home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
(
    cd "$home" || exit 1
    exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" \
        XDG_RUNTIME_DIR="$tmp/runtime" LANG=C.UTF-8 /usr/bin/varnel
) >"$tmp/varnel.log" 2>&1 &
varnel_pid=$!

# Prints the first visible window whose name is exactly $1, waiting up to 30 s.
window_named() {
    timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true
}
# Whether window $1 carries an icon (_NET_WM_ICON, set from the icons drawn from the SVG).
has_icon() {
    xprop -id "$1" _NET_WM_ICON >"$tmp/icon" 2>&1 && grep -q 'Icon (' "$tmp/icon"
}

window=$(window_named Corvane)
[ -n "$window" ] || fail "the window \"Corvane\" did not appear"
kill -0 "$varnel_pid" 2>/dev/null || fail "the program exited"
has_icon "$window" || fail "the main window has no icon: $(head -c 200 "$tmp/icon")"
say "window \"Corvane\" is up, with its icon"

# Without a window manager nobody gives a window the keyboard: do it here.
xdotool windowfocus --sync "$window" || fail "cannot focus the main window"
xdotool key alt+o && sleep 0.3 && xdotool key s || fail "cannot send Alt+O, S"
dialog=$(window_named 'Varnel Settings')
[ -n "$dialog" ] || fail "Options > Settings did not open the window \"Varnel Settings\""
has_icon "$dialog" || fail "the settings dialog has no icon"
xdotool windowfocus --sync "$dialog" || fail "cannot focus the settings dialog"
xdotool key Return || fail "cannot send Enter"
settings_written() { grep -q '^\[Properties\]' "$home/.config/Varnel.conf" 2>/dev/null; }
wait_for 20 settings_written || fail "OK in the settings dialog wrote no ~/.config/Varnel.conf"
say "settings dialog: icon, OK stored ~/.config/Varnel.conf"

xdotool windowfocus --sync "$window" || fail "cannot focus the main window again"
xdotool key alt+x || fail "cannot send Alt+X"
exited() { ! kill -0 "$varnel_pid" 2>/dev/null; }
wait_for 20 exited || fail "the program did not end after Exit"
status=0
wait "$varnel_pid" || status=$?
varnel_pid=''
[ "$status" -eq 0 ] || fail "the program ended with status $status"
say "Exit ended the program"

stop "$xvfb_pid"
xvfb_pid=''
remove_package || fail "apt-get remove varnel failed"
[ ! -e /usr/bin/varnel ] && [ ! -e /usr/share/applications/varnel.desktop ] ||
    fail "apt-get remove left files of the package behind"
say "removed again"

passed=1
say "passed"
