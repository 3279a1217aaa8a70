/*
 * The POSIX side of the child processes: posix_spawn starts them, SIGKILL ends them and waitpid
 * reaps them. EndWithParent watches the parent's id from a detached thread.
 */
#include "bench/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

extern char** environ;

namespace quarnelle::bench {

namespace {

// The arguments are taken by value so their buffers can be handed out as non-const char*. The
// program path is used as given, with no PATH search. It returns 0 on failure, which the caller
// reads as no process.
pid_t Spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return child;
}

void Reap(pid_t child) {
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the killed child is always reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::vector<std::string>& arguments) {
    id_ = Spawn(arguments);
    return id_ != 0;
}

void ChildProcess::Stop() {
    if (id_ == 0) return;
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    Reap(static_cast<pid_t>(id_));
    id_ = 0;
}

void EndWithParent() {
    // An orphan is handed to another parent; there is no portable way to be
    // told, so the parent's id is watched.
    const pid_t parent = ::getppid();
    // Checks every 200 ms. Once the parent ends, the child is adopted by another process and
    // getppid changes. _exit then ends at once, without running destructors.
    std::thread([parent] {
        while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::_exit(0);
    }).detach();
}

}  // namespace quarnelle::bench
