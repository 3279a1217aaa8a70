#include "platform/process.h"

#include <windows.h>

#include <vector>

namespace quarnelle::platform {

bool RunToolAndWait(const std::string& toolPath, const std::string& instructionFile) {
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

    if (!::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                          nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
    return true;
}

}  // namespace quarnelle::platform
