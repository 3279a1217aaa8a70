/*
 * Connects the POSIX signals SIGINT, SIGTERM and SIGHUP to CleanUpAfterSignal. The helpers it
 * passes in use only unlink, write and nanosleep. The handler ends the process with _exit and the
 * status 128 plus the signal's number, so SIGINT (2) gives 130.
 */
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "client/interruption.h"

namespace quarnelle::client {

namespace {

bool DeleteFile(const char* path) { return ::unlink(path) == 0; }

void WriteError(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, size);
        // Stops at the first failed or empty write, since the handler has nowhere else to report
        // it.
        if (written <= 0) return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void PauseBriefly() {
    timespec millisecond{0, 1000 * 1000};
    ::nanosleep(&millisecond, nullptr);
}

sigset_t Watched() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    return signals;
}

std::atomic<bool> g_handling{false};

void OnSignal(int signal) {
    // A second signal while the first is being handled ends nothing twice.
    if (g_handling.exchange(true)) return;
    CleanUpAfterSignal(DeleteFile, WriteError, PauseBriefly);
    ::_exit(128 + signal);
}

}  // namespace

void HoldSignalsOnThisThread(bool hold) {
    // pthread_sigmask changes only the calling thread's mask; other threads can still take these
    // signals.
    const sigset_t signals = Watched();
    ::pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &signals, nullptr);
}

void WatchInterruptions() {
    static std::atomic<bool> watching{false};
    // The exchange lets only the first call install the handlers.
    if (watching.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // While the handler runs, the other two watched signals are blocked as well.
    action.sa_mask = Watched();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace quarnelle::client
