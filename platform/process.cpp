/*
 * Keeps one process-wide list of the tools being run, guarded by a single mutex that every
 * registration, removal and walk takes. StopRunningTools only flags each listed tool; the run
 * waiting on it notices the flag and ends it. DescribeToolEnd turns a finished run into one log
 * line.
 */
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/running_tools.h"

namespace quarnelle::platform {

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: a session left to finish at the process's exit may still
// unregister its tool.
std::vector<RunningTool*>& Registry() {
    static auto* tools = new std::vector<RunningTool*>();
    return *tools;
}

}  // namespace

void RegisterRunningTool(RunningTool& tool) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().push_back(&tool);
}

void UnregisterRunningTool(RunningTool& tool) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<RunningTool*>& tools = Registry();
    // Removes every entry for this tool; one that was never registered leaves the list unchanged.
    tools.erase(std::remove(tools.begin(), tools.end(), &tool), tools.end());
}

void ForEachRunningTool(const std::function<void(RunningTool&)>& act) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // `act` runs under the lock, so it must not register or unregister a tool, or the thread
    // deadlocks.
    for (RunningTool* tool : Registry()) act(*tool);
}

void StopRunningTools() {
    ForEachRunningTool([](RunningTool& tool) { tool.stopRequested = true; });
}

std::string DescribeToolEnd(const ToolRun& run) {
    switch (run.end) {
        case ToolEnd::kNotStarted:
            return "tool not started";
        case ToolEnd::kExited:
            return "tool ended with exit status " + std::to_string(run.code);
        case ToolEnd::kCrashed:
            return "tool ended by " + DescribeCrash(run.code);
        case ToolEnd::kTimedOut:
            return "tool stopped after " + std::to_string(run.seconds) + " s";
        case ToolEnd::kStopped:
            return "tool stopped as the server stops";
    }
    // Only reached for a value outside the listed enumerators.
    return "tool ended";
}

}  // namespace quarnelle::platform
