#include "platform/tool_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/system_error.h"

namespace quarnelle::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long ending leftovers may take before the rest waits for the next end
// of a job: a killed process is gone at once unless the kernel holds it.
constexpr auto kMostWait = std::chrono::seconds(3);

std::atomic<bool> adopted{false};

std::mutex& LeftoversMutex() {
    static std::mutex mutex;
    return mutex;
}

// The tools started and not yet reaped by their runners. A multiset, as a
// number one runner has reaped may already be another tool's before the
// first forgets it. Never destroyed: a session left to finish at the
// process's exit may still forget its tool.
std::multiset<pid_t>& Tools() {
    static auto* tools = new std::multiset<pid_t>();
    return *tools;
}

bool IsTool(pid_t process) { return Tools().count(process) > 0; }

struct Child {
    pid_t id = 0;
    pid_t group = 0;
    bool ended = false;
};

// The children of this process, whoever started them: /proc/<id>/stat holds
// each process's state, parent and group after its name in parentheses.
std::vector<Child> ChildrenOfThisProcess() {
    std::vector<Child> children;
    const long self = static_cast<long>(::getpid());
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return children;
    while (const dirent* entry = ::readdir(processes)) {
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0) continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) continue;
        char text[512];
        const ssize_t got = ::read(file, text, sizeof text - 1);
        ::close(file);
        if (got <= 0) continue;
        text[got] = '\0';
        const char* afterName = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        long group = 0;
        if (afterName == nullptr ||
            std::sscanf(afterName + 1, " %c %ld %ld", &state, &parent, &group) != 3 ||
            parent != self) {
            continue;
        }
        children.push_back({static_cast<pid_t>(std::atol(entry->d_name)), static_cast<pid_t>(group),
                            state == 'Z' || state == 'X'});
    }
    ::closedir(processes);
    return children;
}

// Reaps a killed child; false if it is still there at `deadline`.
bool ReapBy(pid_t child, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t reaped = ::waitpid(child, nullptr, WNOHANG);
        if (reaped != 0 && !(reaped < 0 && errno == EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// Under the lock. Kills and reaps the children that no running tool
// accounts for, `ending` counting as ended, and then what their ends hand
// to this process in turn, until none is left or the time is up.
void EndOrphans(pid_t ending) {
    const Clock::time_point deadline = Clock::now() + kMostWait;
    for (;;) {
        std::vector<pid_t> orphans;
        for (const Child& child : ChildrenOfThisProcess()) {
            // A tool, even an ended one, is reaped by its own runner.
            if (IsTool(child.id)) continue;
            if (child.group != ending && IsTool(child.group)) continue;
            orphans.push_back(child.id);
        }
        if (orphans.empty()) return;
        for (pid_t orphan : orphans) ::kill(orphan, SIGKILL);
        for (pid_t orphan : orphans) {
            if (!ReapBy(orphan, deadline)) return;
        }
    }
}

}  // namespace

Status AdoptToolLeftovers() {
#ifdef PR_SET_CHILD_SUBREAPER
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        return LastSystemError("prctl(PR_SET_CHILD_SUBREAPER)");
    }
    adopted = true;
    return Status();
#else
    return Status::Failure("PR_SET_CHILD_SUBREAPER", "not offered by this system");
#endif
}

pid_t StartTool(const std::function<pid_t()>& spawn) {
    std::lock_guard<std::mutex> lock(LeftoversMutex());
    const pid_t tool = spawn();
    if (tool > 0) Tools().insert(tool);
    return tool;
}

void EndLeftovers(pid_t tool) {
    // Unreaped, the tool still holds its group's number: no stranger's
    // group can have it.
    ::kill(-tool, SIGKILL);
    if (!adopted) return;
    std::lock_guard<std::mutex> lock(LeftoversMutex());
    EndOrphans(tool);
}

void ForgetTool(pid_t tool) {
    std::lock_guard<std::mutex> lock(LeftoversMutex());
    auto found = Tools().find(tool);
    if (found != Tools().end()) Tools().erase(found);
}

void EndEveryLeftover() {
    std::lock_guard<std::mutex> lock(LeftoversMutex());
    const Clock::time_point deadline = Clock::now() + kMostWait;
    for (;;) {
        bool toolsRunning = false;
        std::vector<pid_t> others;
        // Only groups of tools that are still children here: a number
        // reaped a moment ago may be a stranger's now.
        for (const Child& child : ChildrenOfThisProcess()) {
            if (IsTool(child.id)) {
                ::kill(-child.id, SIGKILL);
                toolsRunning = toolsRunning || !child.ended;
            } else if (adopted) {
                ::kill(child.id, SIGKILL);
                others.push_back(child.id);
            }
        }
        // Without the orphans, what a killed tool leaves goes elsewhere,
        // and the children this process started itself are its own.
        if (!adopted) return;
        for (pid_t other : others) {
            if (!ReapBy(other, deadline)) return;
        }
        if ((others.empty() && !toolsRunning) || Clock::now() >= deadline) return;
        if (others.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace quarnelle::platform
