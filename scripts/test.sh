#!/usr/bin/env bash
# Installs what is missing, builds Varnel and its tests and runs every test;
# then the same suite under the sanitizers, a short run of each fuzz target
# and the package check.
#
# The build folders (build-test/, build-asan/, build-fuzz/) are kept from
# one run to the next: a second run rebuilds only what changed. With ccache
# (installed by scripts/install-deps.sh) a fresh clone elsewhere on the same
# machine reuses the compiles of this one (scripts/lib/build.sh). The package
# is made from the test build, not built a third time. The test build is
# RelWithDebInfo, as the developers' own builds, so ccache shares their
# compiles too.
#
# VARNEL_WERROR=OFF lets compiler warnings through (default ON, as in CI).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-test"
. "$top/scripts/lib/build.sh"
"$top/scripts/install-deps.sh"

# The compiler cache's record of this run's compiles, for the summary lines.
export CCACHE_STATSLOG
CCACHE_STATSLOG=$(mktemp "${TMPDIR:-/tmp}/varnel-ccache.XXXXXX")
trap 'rm -f "$CCACHE_STATSLOG"' EXIT
began=$SECONDS
step() { echo "test.sh: $1 took $((SECONDS - $2)) s; $(ccache_summary)"; }

started=$SECONDS
configure_build "$build" "$top" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$varnel_werror"
cmake --build "$build" -j2
step "the build" "$started"
started=$SECONDS
(cd "$build" && ctest --output-on-failure -j2)
echo "test.sh: the tests took $((SECONDS - started)) s"

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
"$top/scripts/sanitize.sh"
# A short bounded run of every fuzz target; longer runs: fuzz/run.sh 600.
"$top/fuzz/run.sh" 10
# The Debian package, made from the build above (optimised; CPack strips
# the debugging information): checked with lintian, installed, started
# under Xvfb and removed again.
"$top/scripts/package-check.sh" "$build"
step "all of it" "$began"
