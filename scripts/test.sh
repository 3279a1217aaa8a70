#!/bin/sh
# Installs what is missing, builds the native and the Windows programs, and
# runs every test: natively, then the Windows build under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup.sh"
. "$root/scripts/wine-env.sh"

configure_and_build() {  # <tree> <cmake options...>
    tree=$1
    shift
    cmake -S "$root" -B "$build/$tree" -G Ninja "$@" >/dev/null
    cmake --build "$build/$tree" -j "$jobs"
}

echo "== native build and tests"
configure_and_build native -DCMAKE_BUILD_TYPE=Debug -DQUARNELLE_BUILD_BENCH=ON
(cd "$build/native" && ctest --output-on-failure -j "$jobs")
echo "== systemd unit"
"$root/scripts/check-unit.sh"
echo "== Debian package"
"$root/scripts/check-package.sh"
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"

# The product is the 32-bit program. Its tests run under 32-bit Wine where the
# host can run 32-bit code; elsewhere the same sources are built as 64-bit
# Windows programs and their tests run under 64-bit Wine.
if wine_runs_32bit; then
    windows_tree=win32
    configure_and_build win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
else
    echo "== this host cannot run 32-bit programs: Windows tests use the 64-bit build"
    windows_tree=win64
    configure_and_build win32 -DCMAKE_BUILD_TYPE=Release -DQUARNELLE_BUILD_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
    configure_and_build win64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
fi

echo "== Windows tests under Wine ($windows_tree)"
wine_env "$build/$windows_tree/wine-prefix" "$windows_tree"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX" "$WINEARCH"
# Now and then Wine ends a program before it has run a line of its own, with
# no output and a failing status. Only cases that failed so get one more run;
# a case that printed anything failed for real, and fails the stage at once.
# The native and sanitizer runs above, which test the same core, get no second
# run. The program's own tests need a display: everything Wine starts from
# here on (its tray included) lives on a private X server.
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    . "$1/scripts/wine-env.sh"
    wine_env "$2/wine-prefix" "$3"
    wine_start_server
    trap wine_stop_server EXIT
    cd "$2" || exit 1
    # A list left by an earlier run must not be taken for this run.
    rm -f Testing/Temporary/LastTestsFailed.log
    ctest --output-on-failure -j "$4" && exit 0
    [ -f Testing/Temporary/LastTestsFailed.log ] || exit 1
    spoke=$(ctest_failures_with_output)
    if [ -n "$spoke" ]; then
        echo "== failed with output, so not run again:"
        echo "$spoke"
        exit 1
    fi
    echo "== failed without a line of output (Wine did not start them): once more"
    ctest --output-on-failure --rerun-failed -j "$4"
' windows-tests "$root" "$build/$windows_tree" "$windows_tree" "$jobs"
