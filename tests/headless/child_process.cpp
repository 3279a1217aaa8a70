/*
 * Runs a program as a POSIX child with posix_spawn: standard input comes from /dev/null, and
 * output and error go to numbered files. Optional sockets are handed in as descriptors 3 and 4.
 * Running reaps the child with a non-blocking waitpid and records its status; WaitForExit and
 * WaitForError poll it every 5 ms up to a 60-second deadline. Once the child is reaped, pid_ is
 * -1, so later calls neither wait on nor signal that id. The destructor kills and reaps a child
 * that is still running.
 */
#include "tests/headless/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "tests/support/test_support.h"

namespace quarnelle::testing {

namespace {

// One limit shared by WaitForExit and WaitForError.
constexpr std::chrono::seconds kDeadline{60};

// The pointers point into the strings' own buffers, so they stay valid only while `texts` lives
// unchanged; posix_spawn needs the closing null entry.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::string& outputFolder, int passedSocket,
                           int secondPassedSocket) {
    // Static and atomic, so children started in the same test process, even from several threads,
    // get distinct file names such as stdout-0.txt and stdout-1.txt.
    static std::atomic<int> counter{0};
    const std::string stamp = std::to_string(counter++);
    outputPath_ = platform::JoinPath(outputFolder, "stdout-" + stamp + ".txt");
    errorPath_ = platform::JoinPath(outputFolder, "stderr-" + stamp + ".txt");

    // The process id is known only once the process runs: a shell sets it
    // and becomes the program, keeping its id. One the environment gives
    // already stays, for a socket meant for another process.
    std::vector<std::string> argv{program};
    // In the shell line, $0 is the program and "$@" its arguments; $$ is the shell's id, which
    // exec keeps, and ${LISTEN_PID:-$$} keeps a value given in the environment.
    if (passedSocket >= 0) {
        argv = {"/bin/sh", "-c", "export LISTEN_PID=${LISTEN_PID:-$$}; exec \"$0\" \"$@\"",
                program};
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Copied because Pointers needs mutable strings that outlive the spawn.
    std::vector<std::string> envp = environment;
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envpPointers = Pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // dup2 onto descriptor 3 (and 4 below) leaves the new descriptor open across exec.
    if (passedSocket >= 0) posix_spawn_file_actions_adddup2(&actions, passedSocket, 3);
    if (secondPassedSocket >= 0) posix_spawn_file_actions_adddup2(&actions, secondPassedSocket, 4);
    pid_t pid = 0;
    // argv[0] is used as a path, since posix_spawn does not search PATH; on failure pid_ stays -1,
    // so Started and Running are false.
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                    envpPointers.data()) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        WaitForExit();
    }
}

// WNOHANG makes this a poll: 0 from waitpid means the child still runs.
bool ChildProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    // A normal exit stores its code, and death by a signal stores -1; if waitpid fails, status_
    // keeps its last value.
    if (ended == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Cleared in every ended case, so the id is never waited on or signalled again.
    pid_ = -1;
    return false;
}

// Does nothing once the child has been reaped.
void ChildProcess::Signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
}

int ChildProcess::WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (Running()) {
        // Past the deadline the child is killed and reaped with a blocking waitpid, so no zombie
        // is left behind.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

bool ChildProcess::WaitForError(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        // Looked at once more after the end, for what was written last.
        bool running = Running();
        // Running is checked before reading, so text written just before the exit is still seen on
        // this final pass.
        if (StandardError().find(text) != std::string::npos) return true;
        if (!running || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ChildProcess::StandardOutput() const { return ReadBytes(outputPath_); }

std::string ChildProcess::StandardError() const { return ReadBytes(errorPath_); }

}  // namespace quarnelle::testing
