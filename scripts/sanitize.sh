#!/bin/sh
# Runs the native tests under the sanitizers: the whole suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the server, session,
# client and reliability tests under ThreadSanitizer. Any report fails its
# test and so the run. Needs what scripts/setup.sh installs; scripts/test.sh
# calls it after the native tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUARNELLE_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)

# A report ends the test program at once with a failing status; a leak
# found when a program ends is a report too.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:exitcode=86:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"
export TSAN_OPTIONS="halt_on_error=1:exitcode=86:second_deadlock_stack=1"

configure() {  # <tree> <sanitizer>
    # -O1 keeps the instrumented tests quick enough and the reports exact.
    cmake -S "$root" -B "$build/$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
        -DQUARNELLE_SANITIZE="$2" >/dev/null
}

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure asan address
cmake --build "$build/asan" -j "$jobs"
(cd "$build/asan" && ctest --output-on-failure -j "$jobs")

echo "== server, session, client and reliability tests under ThreadSanitizer"
configure tsan thread
threaded_tests="frame_test frame_io_test server_startup_test platform_contract_test mogul_job_test session_test listener_test parallel_sessions_test submit_test
tool_fault_test client_fault_test settings_fault_test bad_input_test load_test
fuzz_input_replay_test result_input_replay_test"
# shellcheck disable=SC2086
cmake --build "$build/tsan" -j "$jobs" --target $threaded_tests
# ThreadSanitizer's memory layout clashes with the wide address randomisation
# of some kernels ("unexpected memory mapping"); without randomisation it
# always fits. Where the personality cannot be changed, run as it is.
no_randomisation=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
    no_randomisation="setarch $(uname -m) -R"
fi
# The volume tests (a huge result, a million lines) run on one thread at a
# time and gain nothing here; the load test keeps two hundred threads busy.
(cd "$build/tsan" && $no_randomisation ctest --output-on-failure -j "$jobs" \
    -E '_NOT_BUILT$|WritesAHugeResult|^ManyLines\.')
