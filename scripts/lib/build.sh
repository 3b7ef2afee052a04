# shellcheck shell=bash
# Helpers shared by the scripts that build Varnel (test, sanitizer, fuzz and
# package builds). Source it; it exports the compiler cache's settings and
# defines functions only.
#
# The build folders are kept from one run to the next, so a second run
# rebuilds only what changed. When ccache is installed every compile goes
# through it, with paths taken relative to the project's top folder and the
# working directory left out of the hash: a fresh clone in another folder
# (as CI makes on the machine that has just built) finds what this one
# compiled.

# The project's top folder: this file is scripts/lib/build.sh.
varnel_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Without ccache, a build folder configured with it earlier is set back.
varnel_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$varnel_top
    export CCACHE_NOHASHDIR=1
    # Qt Test gives every test the absolute paths of its folders, for
    # QFINDTESTDATA alone (which no test uses): left out of the hash, the
    # tests too are found again from another clone.
    export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
    varnel_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# configure_build BUILD_DIR SOURCE_DIR [cmake options...]
# Configures BUILD_DIR (Ninja) with the options given. A build folder made
# for these sources is configured again in place (seconds, and nothing
# rebuilt, when nothing changed); one that cannot be (made for another
# source folder, or its cache refuses the options) is removed and
# configured afresh.
configure_build() {
    local build=$1 source=$2
    shift 2
    local args=(-S "$source" -B "$build" -G Ninja "${varnel_launcher[@]}" "$@")
    local cache=$build/CMakeCache.txt
    if [ -f "$cache" ]; then
        local home
        home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
        if [ "$home" = "$(cd "$source" && pwd)" ] && cmake "${args[@]}" >"$build/configure.log" 2>&1; then
            return 0
        fi
        echo "configure_build: $build is stale, configuring it afresh" >&2
    fi
    rm -rf "$build"
    mkdir -p "$build"
    cmake "${args[@]}" >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; return 1; }
}

# ccache_summary: one line of what the compiler cache served, when
# CCACHE_STATSLOG names the log of this run's compiles (test.sh sets it).
ccache_summary() {
    [ -n "${CCACHE_STATSLOG:-}" ] && [ -s "$CCACHE_STATSLOG" ] || return 0
    echo "ccache: $(ccache --show-log-stats | grep -E '^ *(Cacheable calls|Hits|Misses):' |
        sed -E 's/^ *//; s/ +/ /g' | paste -sd ';' -)"
}

# The warnings of the compilers fail the build unless VARNEL_WERROR=OFF
# (CI sets it ON).
# shellcheck disable=SC2034 # used by the scripts that source this file
varnel_werror=-DVARNEL_WERROR=${VARNEL_WERROR:-ON}
