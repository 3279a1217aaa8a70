#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Drives the real Quarnelle.exe from outside, as a user would: starts it,
// finds its windows, opens its tray menu, chooses commands, reads and
// dismisses its message boxes. Every wait polls with a deadline.
namespace quarnelle::testing {

std::string ProgramPath();

// A message box or dialog of the program as the driver sees it.
struct ShownWindow {
    HWND hwnd = nullptr;
    std::wstring title;
    std::wstring text;  // a message box's text; empty for other dialogs
};

class ProgramDriver {
  public:
    ProgramDriver() = default;
    ~ProgramDriver();  // ends a program still running
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // Starts the program with this process's environment (again, once the
    // last one has ended); false when it did not start.
    bool Start();
    // Waits for the hidden main window; false on time-out.
    bool WaitForMainWindow();
    HWND mainWindow() const { return mainWindow_; }
    DWORD processId() const { return process_.dwProcessId; }

    // Waits for the process to end; its exit code, or -1 on time-out.
    int WaitForExit(DWORD milliseconds = 10000);
    bool Running() const;

    // The tray icon's notification for a button-down, as the shell sends it.
    void ClickTrayIcon(UINT buttonDown = WM_LBUTTONDOWN);
    // Waits for the pop-up menu to appear, or to disappear.
    bool WaitForMenu(bool open = true);
    // Walks the open menu down to item `index` (0 = first) and chooses it.
    void ChooseMenuItem(int index);
    // Sends a menu command straight to the main window.
    void Command(int commandId);

    // The visible top-level windows of the program (message boxes, dialogs).
    std::vector<ShownWindow> VisibleWindows() const;
    // Waits for a visible window whose title is `title` (any when empty).
    ShownWindow WaitForWindow(const std::wstring& title = std::wstring(),
                              DWORD milliseconds = 10000) const;
    // Waits until no visible window of the program is left.
    bool WaitForNoWindow(DWORD milliseconds = 10000) const;
    // Presses a button of a window by posting a click.
    static void Press(HWND window, int buttonId);

  private:
    PROCESS_INFORMATION process_{};
    HWND mainWindow_ = nullptr;
};

// Polls `condition` until it holds or the deadline passes.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD milliseconds = 10000) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount() - start > milliseconds) return false;
        ::Sleep(20);
    }
}

std::wstring WindowText(HWND window);

}  // namespace quarnelle::testing
