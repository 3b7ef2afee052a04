#!/usr/bin/env bash
# Installs what building and running Varnel needs (if missing), builds the
# program and its boot images alone (not the tests, tools or benchmarks) and
# starts it. It needs a
# display: a desktop session, or DISPLAY / WAYLAND_DISPLAY set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); Varnel is a desktop program." >&2
    exit 1
fi
. "$top/scripts/lib/build.sh"
"$top/scripts/install-deps.sh" run
configure_build "$top/build" "$top" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "$varnel_werror"
cmake --build "$top/build" -j2 --target varnel firmware
exec "$top/build/app/varnel"
