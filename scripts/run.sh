#!/bin/sh
# Builds the Linux server (Release) and runs it in the foreground. Arguments
# are passed on, so `scripts/run.sh config --tool /path/to/mogul` sets the tool.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}/release"

if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null; then
    "$root/scripts/setup.sh"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNELLE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quarnelle-server >&2
exec "$build/bin/quarnelle-server" "$@"
