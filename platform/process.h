#pragma once

#include <string>

#include "platform/status.h"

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
// process's environment and current folder, and waits for it to end. The
// tool gets no descriptor or handle of this process but its standard ones.
// A tool that runs past the time limit, or is stopped by StopRunningTools,
// is ended together with everything it started: on POSIX its own process
// group gets SIGTERM and, a few seconds later, SIGKILL; on Windows its job
// object is terminated. However the run ends, nothing the tool started
// outlives it: on POSIX its process group is killed then, and, in a process
// that has adopted its tools' leftovers, whatever left the group too; on
// Windows its job object is terminated.
ToolRun RunToolAndWait(const std::string& toolPath, const std::string& instructionFile,
                       const ToolLimits& limits = ToolLimits());

// Makes this process the parent of whatever its tools leave when their
// parents end (Linux's child subreaper), so that helpers that leave a
// tool's process group (a new session, a double fork) are ended with the
// job: at each end of a job, every child of this process that is neither a
// running tool nor in a running tool's process group is killed. Only for a
// process whose children are all tools it runs, such as the console server.
// Windows: the job object holds them already; always ok.
Status AdoptToolLeftovers();

// Stops every tool running now, as its time limit would, from any thread;
// their runs end with kStopped. Tools started later are not affected.
void StopRunningTools();

// Ends every tool running now and everything it started at once: for a
// process about to exit, so that no tool runs on orphaned. In a process that
// has adopted its tools' leftovers it waits a moment for what the killed
// tools leave, and kills every child; otherwise it does not wait.
void KillRunningTools();

// One line for logs: "tool ended by signal 6 (Aborted)", "tool ended with
// exception 0xC0000005 (access violation)", "tool stopped after 30 s".
std::string DescribeToolEnd(const ToolRun& run);

}  // namespace quarnelle::platform
