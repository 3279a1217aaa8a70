#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/process.h"
#include "platform/running_tools.h"

namespace quarnelle::platform {

namespace {

// How often a wait looks whether it was asked to stop.
constexpr DWORD kStopCheckMilliseconds = 100;
// How long a terminated tool may take to be gone.
constexpr DWORD kTerminateWaitMilliseconds = 5000;
// The exit code a stopped tool is given.
constexpr UINT kStoppedExitCode = 1;

// Statuses from 0xC0000000 up are the system's errors: an exception nobody
// handled ended the program.
bool IsExceptionStatus(DWORD code) { return (code & 0xF0000000UL) == 0xC0000000UL; }

// A job object holds the tool and whatever it starts, so that they can be
// ended together. Nested jobs only came with Windows 8: where the server
// itself runs in a job that does not allow it, only the tool is ended.
// Closing the job's last handle ends what is in it, so that nothing of the
// tool outlives a server that ends without a word.
HANDLE PutInJob(HANDLE process) {
    HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (!::AssignProcessToJobObject(job, process)) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

void EndTool(const RunningTool& tool) {
    HANDLE handle = reinterpret_cast<HANDLE>(tool.handle);
    if (tool.isJob) {
        ::TerminateJobObject(handle, kStoppedExitCode);
    } else {
        ::TerminateProcess(handle, kStoppedExitCode);
    }
}

}  // namespace

ToolRun RunToolAndWait(const std::string& toolPath, const std::string& instructionFile,
                       const ToolLimits& limits) {
    ToolRun run;
    // Sized to fit whatever the paths hold; CreateProcessA itself refuses a
    // command line past its own limit, which counts as "not started".
    std::string commandLine = "\"" + toolPath + "\" -ins \"" + instructionFile + "\"";
    // CreateProcessA may write into its command line, so it gets a private copy.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);

    // Suspended until it is in its job, so that nothing it starts escapes.
    // No handle of this process is inherited (bInheritHandles is FALSE):
    // the tool gets its standard handles from the system, and nothing else.
    if (!::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE,
                          NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                          &process)) {
        return run;
    }
    HANDLE job = PutInJob(process.hProcess);
    ::ResumeThread(process.hThread);
    ::CloseHandle(process.hThread);

    RunningTool tool;
    tool.isJob = job != nullptr;
    tool.handle = reinterpret_cast<std::intptr_t>(job != nullptr ? job : process.hProcess);
    RegisterRunningTool(tool);

    const bool limited = limits.timeLimitSeconds > 0;
    const ULONGLONG deadline =
        ::GetTickCount64() + static_cast<ULONGLONG>(limits.timeLimitSeconds) * 1000;
    run.end = ToolEnd::kExited;
    while (::WaitForSingleObject(process.hProcess, kStopCheckMilliseconds) == WAIT_TIMEOUT) {
        if (tool.stopRequested) {
            run.end = ToolEnd::kStopped;
        } else if (limited && ::GetTickCount64() >= deadline) {
            run.end = ToolEnd::kTimedOut;
            run.seconds = limits.timeLimitSeconds;
        } else {
            continue;
        }
        EndTool(tool);
        ::WaitForSingleObject(process.hProcess, kTerminateWaitMilliseconds);
        break;
    }
    // Whatever the tool started and left running goes with it, however it
    // ended; its own exit code stays.
    if (job != nullptr) ::TerminateJobObject(job, kStoppedExitCode);
    UnregisterRunningTool(tool);

    DWORD code = 0;
    if (run.end == ToolEnd::kExited && ::GetExitCodeProcess(process.hProcess, &code)) {
        run.code = code;
        if (IsExceptionStatus(code)) run.end = ToolEnd::kCrashed;
    }
    if (job != nullptr) ::CloseHandle(job);
    ::CloseHandle(process.hProcess);
    return run;
}

Status AdoptToolLeftovers() { return Status(); }

void KillRunningTools() {
    ForEachRunningTool([](RunningTool& tool) { EndTool(tool); });
}

std::string DescribeCrash(unsigned long code) {
    struct KnownException {
        unsigned long code;
        const char* name;
    };
    static const KnownException kKnown[] = {
        {0xC0000005UL, "access violation"},         {0xC000001DUL, "illegal instruction"},
        {0xC0000094UL, "integer division by zero"}, {0xC00000FDUL, "stack overflow"},
        {0xC0000374UL, "heap corruption"},          {0xC0000409UL, "stack buffer overrun"},
    };
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", code);
    std::string text = std::string("exception ") + number;
    for (const KnownException& known : kKnown) {
        if (known.code == code) return text + " (" + known.name + ")";
    }
    return text;
}

}  // namespace quarnelle::platform
