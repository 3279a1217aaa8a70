#!/bin/sh
# Builds the benchmarks in release trees of their own and runs them, natively
# and under 64-bit Wine, each once pinned to one core and once not:
#
#   bench/run.sh [--native-only] [quarnelle-bench options]
#   bench/run.sh --parallel-only [bench/parallel.sh options]
#
# Other options go to every run of quarnelle-bench, e.g. `--runs 3` or
# `--figures 1,2`. Under Wine the sessions are shorter: 5,000 lines for the
# figures 1 and 2, 100,000 for the figures 4 and 5. After the native runs,
# bench/parallel.sh times batches of jobs against servers of one and of
# several sessions, with its own defaults; --parallel-only runs only that.
# The trees live below $QUARNELLE_BUILD_DIR
# (default: build/): bench-release and bench-release-win64. The core the
# pinned runs use is $QUARNELLE_BENCH_CPU (default 0).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}"
cpu="${QUARNELLE_BENCH_CPU:-0}"
with_wine=yes
if [ "${1:-}" = "--native-only" ]; then
    with_wine=no
    shift
elif [ "${1:-}" = "--parallel-only" ]; then
    shift
    exec "$root/bench/parallel.sh" "$@"
fi

if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
    { [ $with_wine = yes ] && ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; }; then
    "$root/scripts/setup.sh"
fi
. "$root/scripts/wine-env.sh"

build_tree() {  # <tree> <cmake options...>
    tree=$1
    shift
    cmake -S "$root" -B "$build/$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUARNELLE_BUILD_BENCH=ON -DQUARNELLE_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build/$tree" --target quarnelle-bench >&2
}

echo "== building (release)" >&2
build_tree bench-release
if [ $with_wine = yes ]; then
    build_tree bench-release-win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
    wine_env "$build/bench-release-win64/wine-prefix" win64
    "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "$WINEARCH"
fi

# What the figures depend on, stated beside them.
echo "## Benchmarks of Quarnelle $(git -C "$root" describe --always --dirty 2>/dev/null || echo)"
echo
echo "- machine: $(uname -srm), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
     "$(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)"
echo "- compilers: $(g++ --version | head -n1)"
if [ $with_wine = yes ]; then
    echo "- Wine: $($WINE --version), programs cross-built with" \
        "$(x86_64-w64-mingw32-g++-posix --version | head -n1)"
fi
echo "- load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

native="$build/bench-release/bench/quarnelle-bench"
taskset -c "$cpu" "$native" --heading "Native, pinned to CPU $cpu" "$@"
"$native" --heading "Native, not pinned" "$@"
"$root/bench/parallel.sh"

if [ $with_wine = yes ]; then
    windows="$build/bench-release-win64/bench/quarnelle-bench.exe"
    # A socket wait under Wine takes about half a millisecond, so the long
    # sessions are shorter there (options given to this script still win).
    set -- --lines 5000 --long-lines 100000 "$@"
    # Every socket wait goes through Wine's server process, so it is pinned too.
    wine_stop_server
    taskset -c "$cpu" wineserver -p </dev/null >/dev/null 2>&1
    taskset -c "$cpu" "$WINE" wineboot </dev/null >/dev/null 2>&1
    taskset -c "$cpu" "$WINE" "$windows" --no-goals --heading "Wine (64-bit), pinned to CPU $cpu" "$@"
    wine_stop_server
    wine_start_server
    "$WINE" "$windows" --no-goals --heading "Wine (64-bit), not pinned" "$@"
    wine_stop_server
fi
echo
echo "- load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
