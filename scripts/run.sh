#!/bin/sh
# Builds the Linux server and the client quarnelle-submit (Release, in
# build/release/bin) and runs the server in the foreground. Arguments are
# passed on, so `scripts/run.sh config --tool /path/to/mogul` sets the tool.
#
# `scripts/run.sh demo` shows one whole job instead, with the tests' stand-in
# for the tool: it starts a server with settings and a work folder of its own
# in a temporary folder, sends it the caffeine fixture with the example
# instruction file, prints the result and the summary of its unusual
# fragments, then stops the server and removes the folder, also after a
# failure or Ctrl-C.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
builds="${QUARNELLE_BUILD_DIR:-$root/build}"
build="$builds/release"

if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null; then
    "$root/scripts/setup.sh" --native
fi

say() {
    printf 'run.sh demo: %s\n' "$*" >&2
}

# A port below the range Linux usually gives outgoing connections (32768 and
# up), so that it is seldom taken; the caller tries another one when it is.
random_port() {
    n=$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')
    echo $((20000 + n % 12000))
}

# Stops the demo's server, if it runs, and waits for it: SIGTERM first, and
# SIGKILL should it still run ten seconds later. A server that stops leaves a
# tool it started running to its end; the stand-in of an interrupted job is
# stopped with it.
stop_server() {
    [ -n "$server_pid" ] || return 0
    pkill -TERM -P "$server_pid" 2>/dev/null || :
    kill -TERM "$server_pid" 2>/dev/null || :
    tries=0
    while kill -0 "$server_pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ "$tries" -lt 100 ] || kill -KILL "$server_pid" 2>/dev/null || :
    server_status=0
    wait "$server_pid" 2>/dev/null || server_status=$?
    server_pid=""
}

stop_submit() {
    [ -n "$submit_pid" ] || return 0
    kill -TERM "$submit_pid" 2>/dev/null || :
    wait "$submit_pid" 2>/dev/null || :
    submit_pid=""
}

# True once the server says it listens; false when it ended without.
wait_until_listening() {
    tries=0
    while [ "$tries" -lt 300 ]; do
        grep -qs "listening on" "$scratch/server.log" && return 0
        kill -0 "$server_pid" 2>/dev/null || return 1
        sleep 0.1
        tries=$((tries + 1))
    done
    say "the server did not start listening within 30 seconds"
    return 1
}

demo() {
    say "this is a DEMONSTRATION with a STAND-IN for the real tool: the result is made"
    say "up by tests/standin/mogul_standin.cpp, not computed by Mogul"

    # The stand-in is built with the tests (which need GoogleTest's sources
    # to configure), so it has a tree of its own: the server's tree stays
    # without them.
    if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
        "$root/scripts/setup.sh" --native
    fi
    tree="$builds/demo"
    # The build's own lines would be mixed with the demo's: shown only when
    # it fails.
    say "building the server, the client and the stand-in in $tree"
    build_log=$(mktemp)
    if ! { cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNELLE_BUILD_TESTS=ON &&
        cmake --build "$tree" --target quarnelle-server quarnelle-submit mogul_standin; } \
        >"$build_log" 2>&1; then
        cat "$build_log" >&2
        rm -f "$build_log"
        say "the build failed"
        exit 1
    fi
    rm -f "$build_log"
    server="$tree/bin/quarnelle-server"
    instructions="docs/examples/geometry-check.ins"
    molecule="tests/fixtures/cif/caffeine_cod2100202.cif"

    server_pid=""
    submit_pid=""
    scratch=""
    trap 'stop_submit; stop_server; [ -z "$scratch" ] || rm -rf "$scratch"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnelle-demo.XXXXXX")
    mkdir "$scratch/settings" "$scratch/tmp"
    # Settings and work folder of its own: those of a server installed on
    # this machine stay untouched.
    TMPDIR="$scratch/tmp"
    export TMPDIR

    attempts=0
    while :; do
        attempts=$((attempts + 1))
        port=$(random_port)
        if ! "$server" config --settings "$scratch/settings" --tool "$tree/standin/mogul" --port "$port" --listen 127.0.0.1 \
            --language en >"$scratch/config.log" 2>&1; then
            cat "$scratch/config.log" >&2
            exit 1
        fi
        "$server" --settings "$scratch/settings" </dev/null 2>"$scratch/server.log" &
        server_pid=$!
        wait_until_listening && break
        stop_server
        # Taken by another program: another port. Anything else is shown.
        if ! grep -qs "Server connection failed" "$scratch/server.log" || [ "$attempts" -ge 20 ]; then
            cat "$scratch/server.log" >&2
            say "the server did not start"
            exit 1
        fi
    done
    say "quarnelle-server listens on 127.0.0.1 port $port, settings and work folder in $scratch"
    say "quarnelle-submit --host 127.0.0.1 --port $port --summary $instructions $molecule"
    say "the stand-in's result, then the summary of its unusual fragments:"

    # In the background, so that the shell waits with `wait`, which a signal
    # interrupts, and SIGTERM stops the demo at once.
    (cd "$root" && exec "$tree/bin/quarnelle-submit" --host 127.0.0.1 --port "$port" --summary \
        "$instructions" "$molecule" </dev/null) &
    submit_pid=$!
    submitted=0
    wait "$submit_pid" || submitted=$?
    submit_pid=""
    stop_server
    say "what the server said on standard error:"
    sed 's/^/    /' "$scratch/server.log" >&2
    if [ "$submitted" -ne 0 ]; then
        say "quarnelle-submit failed (exit status $submitted)"
        exit "$submitted"
    fi
    if [ "$server_status" -ne 0 ]; then
        say "the server ended with exit status $server_status"
        exit 1
    fi
    say "that was the stand-in. For the real tool: scripts/run.sh config --tool /path/to/mogul,"
    say "then scripts/run.sh"
    exit 0
}

if [ "$#" -eq 1 ] && [ "$1" = demo ]; then
    demo
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNELLE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quarnelle-server quarnelle-submit >&2
exec "$build/bin/quarnelle-server" "$@"
