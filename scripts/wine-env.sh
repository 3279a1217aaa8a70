# Sourced by the scripts that use Wine.

# wine_env <prefix> win32|win64: sets WINE and the Wine variables for that
# prefix, for 32-bit or 64-bit programs.
wine_env() {
    WINEPREFIX=$1
    WINEARCH=$2
    WINEDEBUG=${WINEDEBUG:--all,err+module}
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
    if [ "$WINEARCH" = win64 ] && [ -x /usr/lib/wine/wine64 ]; then
        # Debian's `wine` starts the 32-bit loader first, even for 64-bit programs.
        WINE=/usr/lib/wine/wine64
    else
        WINE=wine
    fi
}

# True when this host can run 32-bit Windows programs under Wine; a kernel
# without 32-bit support (or a sandbox that lacks it) cannot start the 32-bit loader.
wine_runs_32bit() {
    [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

# A persistent server with its services started on detached output: otherwise
# ctest waits for Wine's service processes, which hold every test's pipe.
wine_start_server() {
    wineserver -p </dev/null >/dev/null 2>&1
    "$WINE" wineboot </dev/null >/dev/null 2>&1
}

wine_stop_server() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
}

# Run in a ctest build folder after a failed run: names the cases that failed
# after printing something, or that the run's log does not show, one a line.
# Now and then Wine ends a program before it has run a line of its own, with
# no output at all; those cases are the ones left out.
ctest_failures_with_output() {
    awk '
        FNR == NR { sub(/^[0-9]+:/, ""); failed[$0] = 1; next }
        inside { if ($0 == "<end of output>") inside = 0; next }
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
        /^Output:$/ { getline; getline; if ($0 == "<end of output>") silent[name] = 1; else inside = 1; next }
        END { for (name in failed) if (!(name in silent)) print name }
    ' Testing/Temporary/LastTestsFailed.log Testing/Temporary/LastTest.log
}
