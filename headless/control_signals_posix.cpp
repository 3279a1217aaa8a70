#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "headless/control_signals.h"

namespace quarnelle::headless {

namespace {

// The handlers only write the signal's number into this pipe; the main
// thread reads it and does the work. A handler, unlike an ignored or blocked
// signal, is not passed on to the tool the server threads start: the tool
// begins with the default behaviour for every signal.
int signalPipe[2] = {-1, -1};

void OnControlSignal(int number) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds signals enough to act on.
    ssize_t written = ::write(signalPipe[1], &byte, 1);
    static_cast<void>(written);
    errno = savedErrno;
}

// Writes to a closed connection then fail with an error instead of ending
// the process.
void OnBrokenPipe(int) {}

bool Catch(int number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Blocking calls on the server threads carry on as if nothing happened.
    action.sa_flags = SA_RESTART;
    return ::sigaction(number, &action, nullptr) == 0;
}

}  // namespace

bool CatchControlSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) return false;
    if (::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK) != 0) return false;
    if (!Catch(SIGPIPE, OnBrokenPipe) || !Catch(SIGTERM, OnControlSignal) ||
        !Catch(SIGINT, OnControlSignal) || !Catch(SIGHUP, OnControlSignal)) {
        return false;
    }
    // A parent may have blocked them; the threads started later inherit this.
    sigset_t controlSignals;
    sigemptyset(&controlSignals);
    for (int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&controlSignals, number);
    return ::pthread_sigmask(SIG_UNBLOCK, &controlSignals, nullptr) == 0;
}

ControlSignal WaitForControlSignal(int& number) {
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(signalPipe[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    // The pipe cannot fail while the process holds both ends; should it
    // anyway, ending is safer than spinning.
    number = got == 1 ? byte : SIGTERM;
    return number == SIGHUP ? ControlSignal::kReload : ControlSignal::kExit;
}

bool WaitForControlSignalFor(std::chrono::milliseconds most, ControlSignal& signal, int& number) {
    pollfd pipe = {signalPipe[0], POLLIN, 0};
    if (::poll(&pipe, 1, static_cast<int>(most.count())) <= 0) return false;
    signal = WaitForControlSignal(number);
    return true;
}

const char* SignalName(int number) {
    switch (number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

}  // namespace quarnelle::headless
