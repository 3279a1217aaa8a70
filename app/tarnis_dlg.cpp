/*
 * Implements the hidden main dialog that carries the program while it sits in the tray. The
 * constructor maps each tray-menu command id to a handler. OnInitDialog sets the icons, drops the
 * taskbar button, adds the tray icon, hides the window and starts the server. OnMessage routes
 * tray clicks to the menu and keeps the window hidden. The handlers all read or change server_,
 * the settings and server state shared by every command. The language of the menu, the about box
 * and the manual comes from its LanguageOffset.
 */
#include "app/tarnis_dlg.h"

#include <string>

#include "app/tray_menu.h"
#include "config/texts.h"
#include "dialogs/tarnis_setting_dlg.h"
#include "dialogs/tarnis_version_dlg.h"
#include "platform/system.h"
#include "resources/resource.h"

namespace quarnelle {

namespace {

// The icon comes from this module's own resources. LoadIconW hands out a shared icon, so loading
// it once for icon_ and again for the tray needs no freeing.
HICON LoadProgramIcon() {
    return ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_QUARNELLE));
}

}  // namespace

// The tray menu's choices arrive as WM_COMMAND with these ids. Each lambda captures this, so the
// bindings are only valid while this dialog lives.
CTarnisDlg::CTarnisDlg() : framework::Dialog(IDD_MAIN, nullptr), icon_(LoadProgramIcon()) {
    BindCommand(IDM_SETTINGS, [this] { OnSettings(); });
    BindCommand(IDM_ABOUT, [this] { OnAbout(); });
    BindCommand(IDM_RESET, [this] { OnReset(); });
    BindCommand(IDM_MANUAL, [this] { OnManual(); });
    BindCommand(IDM_EXIT, [this] { OnExit(); });
}

// The icon may already be gone after WM_DESTROY; Remove does nothing the second time.
CTarnisDlg::~CTarnisDlg() { trayIcon_.Remove(); }

// The base class runs first, so hwnd() is valid for everything below.
bool CTarnisDlg::OnInitDialog() {
    framework::Dialog::OnInitDialog();
    ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    ::SetWindowLongPtrW(
        hwnd(), GWL_EXSTYLE,
        ::GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    // The icon is added once the window exists, because its notifications are sent to hwnd().
    trayIcon_.Add(hwnd(), LoadProgramIcon(), "Quarnelle");
    // Zero size keeps the window invisible even when the modal run shows it.
    ::SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_HIDEWINDOW);

    // Without a work folder or settings the program stays idle with its
    // icon; Settings or Reset starts the server later.
    server_.Start();
    return true;
}

// Only a minimised paint and the drag-icon query return a value of their own; every other message,
// handled or not, yields nullopt.
std::optional<INT_PTR> CTarnisDlg::OnMessage(UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
        case WM_TRAYNOTIFY:
            // For this message lParam carries the mouse message that happened over the icon.
            OnTrayNotify(lParam);
            return std::nullopt;
        case WM_WINDOWPOSCHANGING:
            // The modal run shows its dialog after initialisation; this one
            // must stay hidden for good.
            reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
            return std::nullopt;
        case WM_PAINT:
            // When the window is not minimised, the paint is left to default handling.
            if (!::IsIconic(hwnd())) return std::nullopt;
            PaintMinimised();
            return TRUE;
        case WM_QUERYDRAGICON:
            // The drag-icon query expects the icon handle as its result.
            return reinterpret_cast<INT_PTR>(icon_);
        case WM_DESTROY:
            // The icon is removed while the window handle it was registered with is still valid.
            trayIcon_.Remove();
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

void CTarnisDlg::OnTrayNotify(LPARAM mouseMessage) {
    // Only button-down clicks open the menu; moves and button releases are ignored. The language
    // is read fresh each time, so a newly saved language shows on the next click.
    if (mouseMessage == WM_RBUTTONDOWN || mouseMessage == WM_LBUTTONDOWN) {
        ShowTrayMenu(hwnd(), server_.settings().LanguageOffset);
    }
}

void CTarnisDlg::PaintMinimised() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(hwnd(), &paint);
    ::SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(hwnd(), &client);
    // The icon is centred with the rounding going up. For example, a 40-pixel-wide client and a
    // 32-pixel icon give (40 - 32 + 1) / 2 = 4.
    int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, icon_);
    ::EndPaint(hwnd(), &paint);
}

void CTarnisDlg::OnSettings() {
    // The tray stays clickable while the settings dialog runs modally, so a second Settings choice
    // is ignored instead of opening another one.
    if (settingsDialog_ != nullptr) return;
    const Settings& settings = server_.settings();
    CTarnisSettingDlg dialog(hwnd(), static_cast<unsigned>(settings.port), settings.ToolPath,
                             settings.LanguageOffset);
    // The pointer refers to a local dialog and is set only for the span of DoModal, so OnExit can
    // reach the open dialog.
    settingsDialog_ = &dialog;
    // Only OK saves the values; Cancel, including the cancel forced by OnExit, leaves the settings
    // as they were.
    if (dialog.DoModal() == IDOK) {
        server_.Save(static_cast<int>(dialog.port()), dialog.toolPath(), dialog.languageOffset());
    }
    settingsDialog_ = nullptr;
}

void CTarnisDlg::OnAbout() {
    CTarnisVersionDlg dialog(hwnd(), server_.settings().LanguageOffset);
    dialog.DoModal();
}

// Restarts the server with the settings it already holds.
void CTarnisDlg::OnReset() { server_.Restart(); }

void CTarnisDlg::OnManual() {
    std::string executable = platform::ExecutablePath();
    // Keeps the executable's folder with its trailing backslash and appends Manual. For example,
    // C:\A\t.exe becomes C:\A\Manual. With no backslash, npos + 1 wraps to 0 and the folder is
    // just Manual.
    std::string folder = executable.substr(0, executable.find_last_of('\\') + 1) + "Manual";
    const char* file =
        server_.settings().LanguageOffset == kLanguageJapanese ? "UJ20740B.pdf" : "UE20740B.pdf";
    // A missing file or viewer is not reported.
    ::ShellExecuteA(nullptr, nullptr, file, nullptr, folder.c_str(), SW_SHOW);
}

// An open settings dialog is cancelled first, so its DoModal returns without saving. EndDialog
// then lets the modal run in InitInstance return, which ends the program.
void CTarnisDlg::OnExit() {
    if (settingsDialog_ != nullptr) settingsDialog_->OnCancel();
    server_.Stop();
    EndDialog(IDOK);
}

}  // namespace quarnelle
