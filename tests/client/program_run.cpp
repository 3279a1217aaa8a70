#include "tests/client/program_run.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quarnelle::testing {

namespace {

// Until end of file, or, from a terminal whose other side all have closed, EIO.
std::string ReadToEnd(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      bool onTerminal, std::size_t fileSizeLimit,
                      const std::function<void(int processId)>& started) {
    // Built before the fork: the test's process has other threads, so the
    // child may only call what is safe after a fork until it execs.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int reading = -1;
    pid_t child;
    if (onTerminal) {
        child = ::forkpty(&reading, nullptr, nullptr, nullptr);
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return {-1, "pipe failed"};
        child = ::fork();
        if (child == 0) {
            int nothing = ::open("/dev/null", O_RDONLY);
            ::dup2(nothing, 0);
            ::dup2(ends[1], 1);
            ::dup2(ends[1], 2);
        }
        ::close(ends[1]);
        reading = ends[0];
    }
    if (child == 0) {
        // In the child only: the test's own files, and its other threads', keep
        // their room. An ignored signal stays ignored across the exec.
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    if (child < 0) {
        if (reading >= 0) ::close(reading);
        return {-1, "fork failed"};
    }
    if (started) started(static_cast<int>(child));
    ProgramRun run{-1, ReadToEnd(reading)};
    ::close(reading);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace quarnelle::testing
