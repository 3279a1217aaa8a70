#include "tests/installer/windows_session.h"

#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "resources/resource.h"
#include "tests/gui/program_driver.h"

namespace quarnelle::testing {

namespace {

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
    if (owner == search->processId && std::string(className) == "#32770" &&
        std::string(title) == "Quarnelle") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

bool StartProcess(const std::string& commandLine, PROCESS_INFORMATION& process) {
    // CreateProcessA may write into the command line.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return ::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process) != FALSE;
}

constexpr char kWineDllOverrides[] = "Software\\Wine\\DllOverrides";
constexpr char kMenuBuilder[] = "winemenubuilder.exe";

bool RunningUnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

WineMenuBuilderOff::WineMenuBuilderOff() {
    if (!RunningUnderWine()) return;
    std::string existing;
    if (ReadRegistryText(HKEY_CURRENT_USER, kWineDllOverrides, kMenuBuilder, existing)) return;
    // An empty load order disables the program.
    switchedOff_ = ::RegSetKeyValueA(HKEY_CURRENT_USER, kWineDllOverrides, kMenuBuilder, REG_SZ, "",
                                     1) == ERROR_SUCCESS;
}

WineMenuBuilderOff::~WineMenuBuilderOff() {
    if (switchedOff_) ::RegDeleteKeyValueA(HKEY_CURRENT_USER, kWineDllOverrides, kMenuBuilder);
}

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
    if (!StartProcess("\"" + path + "\"", process_)) process_ = PROCESS_INFORMATION{};
}

RunningProgram::~RunningProgram() {
    if (!started()) return;
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 1);
        ::WaitForSingleObject(process_.hProcess, 5000);
    }
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(process_.hThread);
}

bool RunningProgram::WaitForMainWindow() {
    return WaitUntil([this] {
        MainWindowSearch search{process_.dwProcessId, nullptr};
        ::EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&search));
        mainWindow_ = search.found;
        return mainWindow_ != nullptr;
    });
}

int RunningProgram::Exit() {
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
    bool initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    std::string target;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkA, reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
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

bool RegistryKeyExists(HKEY root, const std::string& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    ::RegCloseKey(opened);
    return true;
}

}  // namespace quarnelle::testing
