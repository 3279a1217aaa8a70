#include "bench/child_process.h"

#include <windows.h>

namespace quarnelle::bench {

namespace {

// Every argument quoted; the benchmark's own paths hold no quotes.
HANDLE Spawn(const std::vector<std::string>& arguments) {
    std::string commandLine;
    for (const std::string& argument : arguments) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += '"' + argument + '"';
    }
    // CreateProcessA may write into its command line.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                          nullptr, nullptr, &startup, &process)) {
        return nullptr;
    }
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::vector<std::string>& arguments) {
    HANDLE process = Spawn(arguments);
    id_ = reinterpret_cast<long long>(process);
    return process != nullptr;
}

void ChildProcess::Stop() {
    if (id_ == 0) return;
    HANDLE process = reinterpret_cast<HANDLE>(id_);
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
    id_ = 0;
}

bool RunToolAndWait(const std::string& tool, const std::string& instructionFile) {
    HANDLE process = Spawn({tool, "-ins", instructionFile});
    if (process == nullptr) return false;
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
    return true;
}

}  // namespace quarnelle::bench
