#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one for QUARNELLE_FUZZ_SECONDS
# (60 by default), starting from its seed corpus and the inputs of earlier
# faults. A fault fails the run; the input that found it is left in
# <build>/fuzz/findings/ (see docs/reliability.md for what to do with it).
# Needs what scripts/setup.sh installs; scripts/test.sh calls it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)
seconds="${QUARNELLE_FUZZ_SECONDS:-60}"
tree="$build/fuzz"

echo "== fuzzing, $seconds s a target"
CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARNELLE_SANITIZE=address -DQUARNELLE_FUZZ=ON -DQUARNELLE_BUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j "$jobs" --target session_fuzzer result_fuzzer settings_fuzzer

mkdir -p "$tree/findings" "$tree/logs"
for target in session result settings; do
    case $target in
        session) max_len=4096 ;;  # some sixty frames
        result) max_len=8192 ;;
        settings) max_len=1024 ;;
    esac
    # The corpus grown here is kept between runs of this build tree; the
    # repository's inputs are only read.
    corpus="$tree/corpus/$target"
    mkdir -p "$corpus"
    inputs="$root/fuzz/corpus/$target"
    [ -d "$root/fuzz/regressions/$target" ] && inputs="$inputs $root/fuzz/regressions/$target"
    log="$tree/logs/$target.log"
    # shellcheck disable=SC2086
    if ! "$tree/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=30 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$tree/findings/$target-" \
        "$corpus" $inputs >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz: $target found a fault; the input is in $tree/findings/" >&2
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    kept=$(find "$corpus" -type f | wc -l)
    echo "fuzz: $target: $runs inputs in $seconds s ($rate a second), $kept in the corpus, no fault"
done
