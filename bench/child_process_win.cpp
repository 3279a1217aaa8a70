/*
 * The Windows side of the child processes. It starts them with CreateProcessA on a quoted command
 * line, keeps the process handle in id_, and on Stop terminates, waits for and closes that handle.
 * EndWithParent finds the parent's id in a Toolhelp snapshot and opens the parent for waiting; a
 * thread waits on it and exits the process once it ends.
 */
#include "bench/child_process.h"

#include <windows.h>
// Needs the types windows.h declares.
#include <tlhelp32.h>

namespace quarnelle::bench {

namespace {

// Every argument quoted; the benchmark's own paths hold no quotes.
HANDLE Spawn(const std::vector<std::string>& arguments) {
    std::string commandLine;
    for (const std::string& argument : arguments) {
        if (!commandLine.empty()) commandLine += ' ';
        // For example, the arguments a b and x become "a b" "x".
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
    // With no application name, the first quoted token names the program. Handles are not
    // inherited.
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
    // A failed start stores 0, so Stop and the destructor then do nothing.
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

namespace {

// Walks the process snapshot for this process's own entry. It returns 0 when the snapshot fails or
// the entry is not found, and OpenProcess then fails in EndWithParent.
DWORD ParentProcessId() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(snapshot);
    return parent;
}

// The thread blocks until the parent handle is signalled. It never closes that handle, because the
// whole process ends right after.
DWORD WINAPI ExitWhenSignalled(LPVOID parent) {
    ::WaitForSingleObject(static_cast<HANDLE>(parent), INFINITE);
    ::ExitProcess(0);
    // Never reached; it only satisfies the thread signature.
    return 0;
}

}  // namespace

void EndWithParent() {
    HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, ParentProcessId());
    if (parent == nullptr) return;  // nothing to watch: ended with the benchmark's Stop only
    HANDLE watcher = ::CreateThread(nullptr, 0, ExitWhenSignalled, parent, 0, nullptr);
    // Closing the thread handle does not stop the thread; the handle is simply not needed.
    if (watcher != nullptr) ::CloseHandle(watcher);
}

}  // namespace quarnelle::bench
