#!/usr/bin/env bash
# Builds Varnel and every test with AddressSanitizer (LeakSanitizer
# included) and UndefinedBehaviorSanitizer, runs the tests and fails on any
# sanitizer report: in a test itself, in the program the end-to-end test
# starts, or in hc11sim.
#
# usage: scripts/sanitize.sh [ctest arguments...]   e.g. -R tst_serial
# The build folder is build-asan/ (VARNEL_ASAN_BUILD overrides it); it is
# kept, so a second run rebuilds only what changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VARNEL_ASAN_BUILD:-$top/build-asan}"
. "$top/scripts/lib/build.sh"
"$top/scripts/install-deps.sh"

# -O1 keeps the instrumented tests quick without losing line numbers; Debug
# also keeps Q_ASSERT on. Every UBSan finding stops the process. The
# benchmarks are left out: the tests do not run them.
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
started=$SECONDS
configure_build "$build" "$top" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DVARNEL_BENCHMARKS=OFF "$varnel_werror" \
    -DCMAKE_C_FLAGS="-O1 $san" -DCMAKE_CXX_FLAGS="-O1 $san" \
    -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san"
cmake --build "$build" -j2
echo "sanitize.sh: build took $((SECONDS - started)) s; $(ccache_summary)"

# Reports go to files as well as failing the process: the end-to-end test
# stops hc11sim with a signal and does not look at how it ended, and a test
# may start a process whose exit status it ignores, so a report from them
# would otherwise pass unseen.
logs="$build/sanitizer-reports"
rm -rf "$logs"
mkdir -p "$logs"
# No strict_string_checks: with it ASan takes strndup(s, n) to read all of s
# up to a NUL, and flags libxkbcommon-x11, which rightly passes it the
# unterminated atom names of X replies.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$logs/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
# Leaks inside Qt and the system libraries it loads, never in Varnel's code;
# see the file.
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
# Let the sanitizers report a crash, not Qt Test's own signal handler.
export QTEST_DISABLE_CRASH_HANDLER=1

cd "$build"
status=0
started=$SECONDS
ctest --output-on-failure -j2 "$@" || status=$?
echo "sanitize.sh: tests took $((SECONDS - started)) s"

reports=("$logs"/*)
if [ -e "${reports[0]}" ]; then
    for report in "${reports[@]}"; do
        printf '\n==== sanitizer report %s\n' "${report##*/}" >&2
        cat "$report" >&2
    done
    echo "sanitize.sh: ${#reports[@]} sanitizer report(s), see above" >&2
    exit 1
fi
exit "$status"
