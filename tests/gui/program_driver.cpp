/*
 * Drives the program under test from outside its process for the GUI tests. Start launches the
 * build-time program path and keeps the process handles; WaitForMainWindow must follow before
 * ClickTrayIcon or Command, since both post to the main window it finds. Windows are found by
 * enumerating the top-level windows of the process id and keeping dialogs of class #32770, and
 * menus by their system class #32768. Input is posted rather than sent, so calls return at once
 * and tests wait for the effect with WaitUntil.
 */
#include "tests/gui/program_driver.h"

#include <vector>

namespace quarnelle::testing {

namespace {

// Passed through EnumWindows' LPARAM: the process to match and the windows collected.
struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && ::IsWindowVisible(window)) search->found.push_back(window);
    // TRUE keeps the enumeration going over all top-level windows.
    return TRUE;
}

BOOL CALLBACK FindMainWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    // A message box of the program has the same class and title and is
    // hidden while it closes; only the main window is a tool window.
    bool toolWindow = (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    if (owner == search->processId && std::wstring(className) == L"#32770" &&
        WindowText(window) == L"Quarnelle" && toolWindow && !::IsWindowVisible(window)) {
        search->found.push_back(window);
        // FALSE stops the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::string ProgramPath() { return QUARNELLE_PROGRAM_PATH; }

std::wstring WindowText(HWND window) {
    int length = ::GetWindowTextLengthW(window);
    // The length excludes the terminator, hence the extra element; a length of 0 gives an empty
    // string.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, buffer.data(), length + 1);
    return buffer.data();
}

ProgramDriver::~ProgramDriver() {
    // Never started: there are no handles to close.
    if (process_.hProcess == nullptr) return;
    // A program still running is killed, with a wait of up to 5000 ms for it to end.
    if (Running()) {
        ::TerminateProcess(process_.hProcess, 1);
        ::WaitForSingleObject(process_.hProcess, 5000);
    }
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(process_.hThread);
}

bool ProgramDriver::Start() {
    // A restart closes the earlier process's handles without ending it and forgets its main
    // window, so WaitForMainWindow is needed again.
    if (process_.hProcess != nullptr) {
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(process_.hThread);
        process_ = PROCESS_INFORMATION{};
        mainWindow_ = nullptr;
    }
    // Quoted so that a path with spaces stays one argument.
    std::string commandLine = "\"" + ProgramPath() + "\"";
    // CreateProcessA may write into the command line, so it gets a writable copy with its own
    // terminator.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return ::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process_) != FALSE;
}

bool ProgramDriver::WaitForMainWindow() {
    return WaitUntil([this] {
        WindowSearch search{process_.dwProcessId, {}};
        ::EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found.empty()) return false;
        // FindMainWindow stops at its first match, so at most one window is found.
        mainWindow_ = search.found.front();
        return true;
    });
}

int ProgramDriver::WaitForExit(DWORD milliseconds) {
    // Gives -1 on timeout or a failed wait, otherwise the exit code.
    if (::WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

bool ProgramDriver::Running() const {
    // A zero wait that times out means the process has not ended.
    return process_.hProcess != nullptr &&
           ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

// The mouse message travels in lParam, as a notification icon's callback carries it.
void ProgramDriver::ClickTrayIcon(UINT buttonDown) {
    ::PostMessageW(mainWindow_, WM_USER + 100, 0, buttonDown);
}

bool ProgramDriver::WaitForMenu(bool open) {
    // With `open` false this waits instead for any menu to close.
    return WaitUntil([open] { return (::FindWindowW(L"#32768", nullptr) != nullptr) == open; });
}

void ProgramDriver::ChooseMenuItem(int index) {
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    // Posts index + 1 Down presses before Enter, so index 2 means three presses.
    for (int step = 0; step <= index; ++step) ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

// Notification code and lParam are 0, as for a menu command.
void ProgramDriver::Command(int commandId) {
    ::PostMessageW(mainWindow_, WM_COMMAND, MAKEWPARAM(commandId, 0), 0);
}

std::vector<ShownWindow> ProgramDriver::VisibleWindows() const {
    WindowSearch search{process_.dwProcessId, {}};
    ::EnumWindows(&CollectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    std::vector<ShownWindow> windows;
    for (HWND window : search.found) {
        wchar_t className[64] = {};
        ::GetClassNameW(window, className, 64);
        if (std::wstring(className) != L"#32770") continue;  // the menu, the tray strip
        ShownWindow shown{window, WindowText(window), std::wstring()};
        // Only a window with an item of id 0xFFFF gets a text; any other keeps it empty.
        if (HWND text = ::GetDlgItem(window, 0xFFFF)) shown.text = WindowText(text);
        windows.push_back(shown);
    }
    return windows;
}

ShownWindow ProgramDriver::WaitForWindow(const std::wstring& title, DWORD milliseconds) const {
    ShownWindow result;
    WaitUntil(
        [&] {
            for (const ShownWindow& window : VisibleWindows()) {
                // An empty title takes the first visible dialog of the program.
                if (title.empty() || window.title == title) {
                    result = window;
                    return true;
                }
            }
            return false;
        },
        milliseconds);
    // On timeout the result stays default-constructed, with a null handle.
    return result;
}

bool ProgramDriver::WaitForNoWindow(DWORD milliseconds) const {
    return WaitUntil([this] { return VisibleWindows().empty(); }, milliseconds);
}

void ProgramDriver::Press(HWND window, int buttonId) {
    // Posted, not sent: the handler may open a nested modal box.
    ::PostMessageW(::GetDlgItem(window, buttonId), BM_CLICK, 0, 0);
}

}  // namespace quarnelle::testing
