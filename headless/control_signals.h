#pragma once

#include <chrono>

namespace quarnelle::headless {

enum class ControlSignal {
    kExit,    // SIGTERM, SIGINT
    kReload,  // SIGHUP
};

// Routes SIGTERM, SIGINT and SIGHUP to WaitForControlSignal and makes a
// write to a closed connection harmless. Call once, before any thread is
// started. False when that cannot be arranged.
bool CatchControlSignals();

// Blocks until one of the control signals has arrived; signals that arrive
// while nobody waits are kept, in order. `number` is the signal's number.
ControlSignal WaitForControlSignal(int& number);

// As WaitForControlSignal, but for at most `most`; false when none came.
bool WaitForControlSignalFor(std::chrono::milliseconds most, ControlSignal& signal, int& number);

// "SIGTERM" and so on, for messages.
const char* SignalName(int number);

}  // namespace quarnelle::headless
