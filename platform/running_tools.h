#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// The tools this process is running now, so that another thread can stop
// them. Shared by both systems' process files; not for use elsewhere.
namespace quarnelle::platform {

struct RunningTool {
    // POSIX: the tool's process group; Windows: its job object, or its
    // process when the job could not hold it. Valid while registered.
    std::intptr_t handle = 0;
    bool isJob = false;
    std::atomic<bool> stopRequested{false};
};

// A tool is registered from its start until just before its handle is let
// go, so that a handle reached through the registry is never a stale one.
void RegisterRunningTool(RunningTool& tool);
void UnregisterRunningTool(RunningTool& tool);

// Calls `act` for each tool registered now, under the registry's lock.
void ForEachRunningTool(const std::function<void(RunningTool&)>& act);

// The system's own words for a crash code: "signal 6 (Aborted)",
// "exception 0xC0000005 (access violation)".
std::string DescribeCrash(unsigned long code);

}  // namespace quarnelle::platform
