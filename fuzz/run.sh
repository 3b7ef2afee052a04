#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# starting from its committed seed corpus in fuzz/corpus/<target>/.
#
# usage: fuzz/run.sh [SECONDS] [TARGET...]
#   SECONDS  how long each target runs (default 60); every target gets that
#            much, one after the other
#   TARGET   fuzz_linesettings, fuzz_storednumber, fuzz_wildcard (default all)
#
# The build folder is build-fuzz/ (VARNEL_FUZZ_BUILD overrides it), kept
# from one run to the next. Each run
# works on a fresh copy of the seeds in <build>/corpus/<target>/, so the
# committed corpus never grows by itself; after a long run, keep what is worth
# keeping with the fuzzer's -merge=1 (see README.md). An input that breaks a
# target is written to <build>/artifacts/<target>/ and the script fails;
# replay it with `<build>/<target> <file>`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${VARNEL_FUZZ_BUILD:-$top/build-fuzz}"
seconds=${1:-60}
shift || true
all=(fuzz_linesettings fuzz_storednumber fuzz_wildcard)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

case $seconds in
'' | *[!0-9]*) echo "fuzz/run.sh: SECONDS must be a whole number, not \"$seconds\"" >&2; exit 2 ;;
esac
for target in "${targets[@]}"; do
    [[ " ${all[*]} " == *" $target "* ]] || { echo "fuzz/run.sh: no target $target (${all[*]})" >&2; exit 2; }
done

. "$top/scripts/lib/build.sh"
"$top/scripts/install-deps.sh"

started=$SECONDS
configure_build "$build" "$top/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ "$varnel_werror"
cmake --build "$build" -j2 --target "${targets[@]}"
echo "fuzz/run.sh: build took $((SECONDS - started)) s; $(ccache_summary)"

# The inputs worth trying are short: a line settings text or a stored number
# is a few characters, and the wildcard reference matcher is quadratic.
max_len() {
    case $1 in
    fuzz_linesettings) echo 128 ;;
    fuzz_storednumber) echo 64 ;;
    fuzz_wildcard) echo 96 ;;
    esac
}

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp "$top/fuzz/corpus/$target/"* "$corpus/"
    dict=()
    [ -f "$top/fuzz/$target.dict" ] && dict=("-dict=$top/fuzz/$target.dict")

    echo "fuzz/run.sh: $target for $seconds s"
    log="$build/$target.log"
    status=0
    # -timeout: one input that takes seconds means a matcher gone quadratic
    # or worse. The seeds run first, so a broken seed fails at once.
    "$build/$target" "$corpus" "${dict[@]}" \
        -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=5 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        >"$log" 2>&1 || status=$?
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed "s/^/  /"
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        echo "fuzz/run.sh: $target FAILED (exit $status); its output:" >&2
        grep -v -E '^#[0-9]+' "$log" | tail -n 60 >&2
        for found in "$artifacts"/*; do
            [ -e "$found" ] || continue
            echo "  input: $found" >&2
            od -An -c "$found" | head -n 8 >&2
        done
    fi
done

echo "fuzz/run.sh: build and ${#targets[@]} target(s) took $((SECONDS - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz/run.sh: broken: ${failed[*]}" >&2
    exit 1
fi
