#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/process.h"
#include "platform/running_tools.h"
#include "platform/tool_leftovers.h"

extern char** environ;

namespace quarnelle::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a tool that was told to stop may take before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(3);
// How often a wait looks whether it was asked to stop.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(100);

// Watches one child for its end without reaping it, so that its process
// group stays valid for signals until the registry has let go of it. A
// pidfd wakes the wait the moment the child ends; where the kernel has none,
// the child is looked at in growing intervals.
class ChildWatch {
  public:
    explicit ChildWatch(pid_t child)
        : child_(child), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, child, 0))) {}
    ~ChildWatch() {
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // True once the child has ended; waits at most `most` for it.
    bool WaitForEnd(std::chrono::milliseconds most) {
        if (pidfd_ >= 0) {
            pollfd watched = {pidfd_, POLLIN, 0};
            return ::poll(&watched, 1, static_cast<int>(most.count())) > 0;
        }
        if (HasEnded()) return true;
        std::this_thread::sleep_for(std::min(most, pause_));
        pause_ = std::min(pause_ * 2, std::chrono::milliseconds(50));
        return HasEnded();
    }

    // Waits until the child has ended or `deadline` has passed.
    bool WaitForEndUntil(Clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return HasEnded();
            if (WaitForEnd(std::min(left, std::chrono::milliseconds(kStopCheckInterval)))) {
                return true;
            }
        }
    }

    // Reaps the child; its wait status.
    int Reap() {
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

  private:
    bool HasEnded() {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        return ::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) ==
                   0 &&
               info.si_pid != 0;
    }

    pid_t child_;
    int pidfd_;
    std::chrono::milliseconds pause_{1};
};

// In a process group of its own, so that the tool and whatever it starts
// can be stopped together, and so that a Ctrl-C meant for the server does
// not reach it. With its standard descriptors only: whatever else this
// process holds, or was given by whoever started it (a socket the service
// manager meant for another process), is not the tool's business. Its
// process id, or 0.
pid_t Spawn(const std::string& toolPath, const std::string& instructionFile) {
    // No shell: the paths reach the tool as they are, whatever they contain.
    std::string program = toolPath;
    std::string option = "-ins";
    std::string file = instructionFile;
    char* argv[] = {program.data(), option.data(), file.data(), nullptr};

    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) return 0;
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::posix_spawnattr_destroy(&attributes);
        return 0;
    }
    pid_t child = 0;
    bool started =
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0 &&
        ::posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
        ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
        // glibc's posix_spawn reports a program that cannot be executed as
        // an error here, rather than as a child that exits with 127.
        ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return started ? child : 0;
}

// SIGTERM first, so that the tool may clean up; SIGKILL for what is left of
// the group afterwards, also for helpers that ignore SIGTERM.
void StopGroup(pid_t group, ChildWatch& watch) {
    ::kill(-group, SIGTERM);
    watch.WaitForEndUntil(Clock::now() + kStopGrace);
    ::kill(-group, SIGKILL);
    watch.WaitForEndUntil(Clock::now() + kStopGrace);
}

}  // namespace

ToolRun RunToolAndWait(const std::string& toolPath, const std::string& instructionFile,
                       const ToolLimits& limits) {
    ToolRun run;
    if (toolPath.empty()) return run;
    const pid_t child = StartTool([&] { return Spawn(toolPath, instructionFile); });
    if (child == 0) return run;

    RunningTool tool;
    tool.handle = child;
    RegisterRunningTool(tool);
    ChildWatch watch(child);
    const bool limited = limits.timeLimitSeconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.timeLimitSeconds);

    run.end = ToolEnd::kExited;
    while (!watch.WaitForEnd(kStopCheckInterval)) {
        if (tool.stopRequested) {
            run.end = ToolEnd::kStopped;
        } else if (limited && Clock::now() >= deadline) {
            run.end = ToolEnd::kTimedOut;
            run.seconds = limits.timeLimitSeconds;
        } else {
            continue;
        }
        StopGroup(child, watch);
        break;
    }
    // However it ended, nothing it started stays.
    EndLeftovers(child);
    // The ended child still holds its process group's number until it is
    // reaped, so nobody can signal a stranger's group through the registry.
    UnregisterRunningTool(tool);
    const int status = watch.Reap();
    ForgetTool(child);
    if (run.end == ToolEnd::kExited && WIFSIGNALED(status)) {
        run.end = ToolEnd::kCrashed;
        run.code = static_cast<unsigned long>(WTERMSIG(status));
    } else if (run.end == ToolEnd::kExited && WIFEXITED(status)) {
        run.code = static_cast<unsigned long>(WEXITSTATUS(status));
    }
    return run;
}

void KillRunningTools() {
    ForEachRunningTool(
        [](RunningTool& tool) { ::kill(-static_cast<pid_t>(tool.handle), SIGKILL); });
    EndEveryLeftover();
}

std::string DescribeCrash(unsigned long code) {
    const int number = static_cast<int>(code);
    const char* description = ::sigdescr_np(number);
    return "signal " + std::to_string(number) +
           (description != nullptr ? std::string(" (") + description + ")" : std::string());
}

}  // namespace quarnelle::platform
