#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "client/interruption.h"

namespace quarnelle::client {

namespace {

bool DeleteFile(const char* path) { return ::unlink(path) == 0; }

void WriteError(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, size);
        if (written <= 0) return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::atomic<bool> g_handling{false};

void OnSignal(int signal) {
    // A second signal while the first is being handled ends nothing twice.
    if (g_handling.exchange(true)) return;
    CleanUpAfterSignal(DeleteFile, WriteError);
    ::_exit(128 + signal);
}

}  // namespace

void WatchInterruptions() {
    static std::atomic<bool> watching{false};
    if (watching.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace quarnelle::client
