#pragma once

#include <string>

namespace quarnelle::platform {

// How a run of the external tool ended.
enum class ToolEnd {
    kNotStarted,  // the program could not be started; nothing was waited for
    kExited,      // it ended on its own; `code` is its exit status, which says nothing
    kCrashed,     // it died of a signal (POSIX: `code` is the signal's number) or of an
                  // exception (Windows: `code` is the status, 0xC0000000 to 0xCFFFFFFF)
    kTimedOut,    // it ran past its time limit and was stopped
    kStopped,     // StopRunningTools stopped it
};

struct ToolRun {
    ToolEnd end = ToolEnd::kNotStarted;
    unsigned long code = 0;
    int seconds = 0;  // kTimedOut: the time limit it ran past

    // Whether the tool ran to its own end, so that its result file may be
    // taken for a result.
    bool Finished() const { return end == ToolEnd::kExited; }
};

// What a run may take.
struct ToolLimits {
    int timeLimitSeconds = 0;  // 0: none
};

// Runs the external tool as `"<tool>" -ins "<instruction file>"` with this
// process's environment and current folder, and waits for it to end. A tool
// that runs past the time limit, or is stopped by StopRunningTools, is ended
// together with everything it started: on POSIX its own process group gets
// SIGTERM and, a few seconds later, SIGKILL; on Windows its job object is
// terminated.
ToolRun RunToolAndWait(const std::string& toolPath, const std::string& instructionFile,
                       const ToolLimits& limits = ToolLimits());

// Stops every tool running now, as its time limit would, from any thread;
// their runs end with kStopped. Tools started later are not affected.
void StopRunningTools();

// Ends every tool running now and everything it started at once, without
// waiting: for a process about to exit, so that no tool runs on orphaned.
void KillRunningTools();

// One line for logs: "tool ended by signal 6 (Aborted)", "tool ended with
// exception 0xC0000005 (access violation)", "tool stopped after 30 s".
std::string DescribeToolEnd(const ToolRun& run);

}  // namespace quarnelle::platform
