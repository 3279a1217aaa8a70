#include <windows.h>

#include <atomic>

#include "client/interruption.h"

namespace quarnelle::client {

namespace {

bool DeleteFile(const char* path) { return ::DeleteFileA(path) != FALSE; }

void WriteError(const char* text, std::size_t size) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written,
                nullptr);
}

// The numbers POSIX gives the same events, so that the exit status means
// the same on both systems.
int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return 2;  // SIGINT
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return 1;  // SIGHUP
        default:
            return 15;  // SIGTERM
    }
}

void PauseBriefly() { ::Sleep(1); }

std::atomic<bool> g_handling{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (g_handling.exchange(true)) return TRUE;
    CleanUpAfterSignal(DeleteFile, WriteError, PauseBriefly);
    ::ExitProcess(static_cast<UINT>(128 + SignalOf(event)));
    return TRUE;
}

}  // namespace

// The console's events come on a thread of their own, never in the middle of
// another thread's work.
void HoldSignalsOnThisThread(bool) {}

void WatchInterruptions() {
    static std::atomic<bool> watching{false};
    if (watching.exchange(true)) return;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace quarnelle::client
