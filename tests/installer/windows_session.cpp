/*
 * Supports installer tests on Windows and under Wine: it starts processes and waits for them,
 * drives the installed program through its hidden main window, and reads shortcuts and registry
 * values. WineMenuBuilderOff and NetshRecorder change values under HKCU\Software\Wine\DllOverrides
 * in their constructors and undo only what they changed in their destructors, so they must outlive
 * the installer runs they cover. NetshRecorder also copies the recorder over the prefix's
 * netsh.exe and names its folder in an environment variable that children inherit. Rules() and
 * Calls() then read back rules.txt and calls.txt, which the recorder writes there. RunAndWait and
 * RunningProgram both start processes through StartProcess.
 */
#include "tests/installer/windows_session.h"

#include <objbase.h>
#include <shlobj.h>

#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "resources/resource.h"
#include "tests/gui/program_driver.h"
#include "tests/support/test_support.h"

namespace quarnelle::testing {

namespace {

// Handed to EnumWindows through its LPARAM; found stays null when no window matches.
struct MainWindowSearch {
    DWORD processId;
    HWND found;
};

// The program's main window is a hidden dialog titled "Quarnelle".
BOOL CALLBACK FindMainWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<MainWindowSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    char className[64] = {};
    char title[64] = {};
    ::GetClassNameA(window, className, sizeof className);
    ::GetWindowTextA(window, title, sizeof title);
    // "#32770" is the class name Windows gives dialog boxes; returning FALSE stops the enumeration
    // at the first match.
    if (owner == search->processId && std::string(className) == "#32770" &&
        std::string(title) == "Quarnelle") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The child inherits no handles but does take this process's environment and current folder, since
// both of those arguments are null.
bool StartProcess(const std::string& commandLine, PROCESS_INFORMATION& process) {
    // CreateProcessA may write into the command line.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return ::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process) != FALSE;
}

// Value names under this HKCU key are module names and their data is the load order.
constexpr char kWineDllOverrides[] = "Software\\Wine\\DllOverrides";
constexpr char kMenuBuilder[] = "winemenubuilder.exe";
constexpr char kNetsh[] = "netsh.exe";

}  // namespace

bool RunningUnderWine() {
    // Only Wine's ntdll exports wine_get_version, so finding it tells Wine from Windows.
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

WineMenuBuilderOff::WineMenuBuilderOff() {
    if (!RunningUnderWine()) return;
    std::string existing;
    // An override that is already there, even an empty one, is left alone and switchedOff_ stays
    // false, so the destructor never deletes a value it did not write. The value written below is
    // one byte, just the terminator.
    if (ReadRegistryText(HKEY_CURRENT_USER, kWineDllOverrides, kMenuBuilder, existing)) return;
    // An empty load order disables the program.
    switchedOff_ = ::RegSetKeyValueA(HKEY_CURRENT_USER, kWineDllOverrides, kMenuBuilder, REG_SZ, "",
                                     1) == ERROR_SUCCESS;
}

WineMenuBuilderOff::~WineMenuBuilderOff() {
    if (switchedOff_) ::RegDeleteKeyValueA(HKEY_CURRENT_USER, kWineDllOverrides, kMenuBuilder);
}

bool FirewallRule::operator==(const FirewallRule& other) const {
    return name == other.name && program == other.program && profile == other.profile &&
           protocol == other.protocol && dir == other.dir && action == other.action &&
           enable == other.enable;
}

void PrintTo(const FirewallRule& rule, std::ostream* out) {
    *out << "name=" << rule.name << " program=" << rule.program << " profile=" << rule.profile
         << " protocol=" << rule.protocol << " dir=" << rule.dir << " action=" << rule.action
         << " enable=" << rule.enable;
}

NetshRecorder::NetshRecorder(const std::string& recorderPath, const std::string& folder)
    : folder_(folder) {
    if (!RunningUnderWine()) return;
    // hadOverride_ keeps a missing value apart from an empty one, so the destructor can restore
    // either exactly.
    hadOverride_ = ReadRegistryText(HKEY_CURRENT_USER, kWineDllOverrides, kNetsh, savedOverride_);
    // A 32-bit process sees the 32-bit system folder here, as the installer
    // of the same bitness does.
    char system[MAX_PATH] = {};
    // Each early return leaves active_ false, and the destructor undoes only the steps that
    // succeeded: savedNetsh_ is set only once the prefix's netsh has been copied aside.
    if (::GetSystemDirectoryA(system, MAX_PATH) == 0) return;
    systemNetsh_ = std::string(system) + "\\netsh.exe";
    std::string saved = platform::JoinPath(folder_, "netsh of the prefix.exe");
    if (!::CopyFileA(systemNetsh_.c_str(), saved.c_str(), FALSE)) return;
    savedNetsh_ = saved;
    if (!::CopyFileA(recorderPath.c_str(), systemNetsh_.c_str(), FALSE)) return;

    // Wine runs its built-in netsh, whatever the file in the system folder,
    // unless told to prefer the file. Not through WINEDLLOVERRIDES: a child
    // takes Wine's variables from the Unix environment Wine started with, not
    // from this process's.
    if (::RegSetKeyValueA(HKEY_CURRENT_USER, kWineDllOverrides, kNetsh, REG_SZ, "native",
                          sizeof "native") != ERROR_SUCCESS) {
        return;
    }
    overrideSet_ = true;
    // RunAndWait passes this process's environment to its children, so every netsh started from
    // here finds the folder.
    platform::SetEnvironment("QUARNELLE_NETSH_RECORDER", folder_);
    std::string calls = platform::JoinPath(folder_, "calls.txt");
    // The probe is neither an add nor a delete, so the recorder logs it and exits with 0. Wine's
    // built-in netsh would not create calls.txt. The log is deleted afterwards so that Calls()
    // shows only the test's own runs.
    active_ = RunAndWait("\"" + systemNetsh_ + "\" advfirewall show currentprofile") == 0 &&
              platform::PathExists(calls);
    platform::DeleteFileAt(calls);
}

NetshRecorder::~NetshRecorder() {
    if (overrideSet_) {
        if (hadOverride_) {
            ::RegSetKeyValueA(HKEY_CURRENT_USER, kWineDllOverrides, kNetsh, REG_SZ,
                              savedOverride_.c_str(),
                              static_cast<DWORD>(savedOverride_.size() + 1));
        } else {
            ::RegDeleteKeyValueA(HKEY_CURRENT_USER, kWineDllOverrides, kNetsh);
        }
    }
    // The prefix's own netsh.exe goes back over the recorder.
    if (!savedNetsh_.empty()) ::CopyFileA(savedNetsh_.c_str(), systemNetsh_.c_str(), FALSE);
    // Both variables are reset whether or not the constructor got as far as setting them.
    platform::SetEnvironment("QUARNELLE_NETSH_RECORDER", "", true);
    platform::SetEnvironment("QUARNELLE_NETSH_REFUSE", "", true);
}

void NetshRecorder::RefuseChanges() { platform::SetEnvironment("QUARNELLE_NETSH_REFUSE", "1"); }

// Each line of rules.txt holds the seven fields in the recorder's order, separated by tabs. Fields
// missing at the end of a line stay empty, because getline fails on them and leaves the string
// untouched.
std::vector<FirewallRule> NetshRecorder::Rules() const {
    std::vector<FirewallRule> rules;
    std::istringstream lines(ReadBytes(platform::JoinPath(folder_, "rules.txt")));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        FirewallRule rule;
        for (std::string* field : {&rule.name, &rule.program, &rule.profile, &rule.protocol,
                                   &rule.dir, &rule.action, &rule.enable}) {
            std::getline(fields, *field, '\t');
        }
        rules.push_back(rule);
    }
    return rules;
}

std::string NetshRecorder::Calls() const {
    return ReadBytes(platform::JoinPath(folder_, "calls.txt"));
}

// On time-out the child keeps running; only its handles are closed and -1 is returned.
int RunAndWait(const std::string& commandLine, DWORD milliseconds) {
    PROCESS_INFORMATION process{};
    if (!StartProcess(commandLine, process)) return -1;
    int result = -1;
    if (::WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        result = static_cast<int>(code);
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return result;
}

RunningProgram::RunningProgram(const std::string& path) {
    // A failed start clears the handles, so started() is false and the destructor does nothing.
    if (!StartProcess("\"" + path + "\"", process_)) process_ = PROCESS_INFORMATION{};
}

RunningProgram::~RunningProgram() {
    if (!started()) return;
    // WAIT_TIMEOUT means the program still runs: it is ended with code 1 and given up to five
    // seconds to go.
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 1);
        ::WaitForSingleObject(process_.hProcess, 5000);
    }
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(process_.hThread);
}

bool RunningProgram::WaitForMainWindow() {
    // The window found is kept in mainWindow_, which Exit() uses to post its command.
    return WaitUntil([this] {
        MainWindowSearch search{process_.dwProcessId, nullptr};
        ::EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&search));
        mainWindow_ = search.found;
        return mainWindow_ != nullptr;
    });
}

int RunningProgram::Exit() {
    // Posts the same WM_COMMAND that the tray menu's Exit sends, then allows ten seconds for the
    // process to end.
    if (mainWindow_ == nullptr && !WaitForMainWindow()) return -1;
    ::PostMessageA(mainWindow_, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
    if (::WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    if (::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
    return path;
}

std::string ShortcutTarget(const std::string& linkPath) {
    // S_FALSE, returned when COM is already set up on this thread, still counts as success and
    // must be balanced by CoUninitialize; a failure such as a different apartment mode must not be
    // balanced.
    bool initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    std::string target;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkA, reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            // One wide character per byte of the input plus the terminator is always room enough
            // for a conversion from the ANSI code page.
            std::vector<wchar_t> widePath(linkPath.size() + 1, L'\0');
            ::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath.data(),
                                  static_cast<int>(widePath.size()));
            char path[MAX_PATH] = {};
            if (SUCCEEDED(file->Load(widePath.data(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0))) {
                target = path;
            }
            file->Release();
        }
        link->Release();
    }
    if (initialised) ::CoUninitialize();
    return target;
}

bool ReadRegistryText(HKEY root, const std::string& key, const std::string& name,
                      std::string& value) {
    DWORD size = 0;
    // The first call only asks for the size, terminator included; the buffer gets one byte more so
    // that the text always ends in a null.
    if (::RegGetValueA(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    std::vector<char> buffer(size + 1, '\0');
    if (::RegGetValueA(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(),
                       &size) != ERROR_SUCCESS) {
        return false;
    }
    value = buffer.data();
    return true;
}

// A key that exists but cannot be opened for reading counts as missing.
bool RegistryKeyExists(HKEY root, const std::string& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    ::RegCloseKey(opened);
    return true;
}

}  // namespace quarnelle::testing
