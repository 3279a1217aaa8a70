#include "app/tarnis_dlg.h"

#include <string>

#include "app/tray_menu.h"
#include "config/message_display.h"
#include "config/texts.h"
#include "config/version_info.h"
#include "dialogs/tarnis_setting_dlg.h"
#include "dialogs/tarnis_version_dlg.h"
#include "platform/system.h"
#include "resources/resource.h"
#include "server/listener.h"
#include "server/start_report.h"

namespace quarnelle {

namespace {

HICON LoadProgramIcon() {
    return ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_QUARNELLE));
}

}  // namespace

CTarnisDlg::CTarnisDlg() : framework::Dialog(IDD_MAIN, nullptr), icon_(LoadProgramIcon()) {
    BindCommand(IDM_SETTINGS, [this] { OnSettings(); });
    BindCommand(IDM_ABOUT, [this] { OnAbout(); });
    BindCommand(IDM_RESET, [this] { OnReset(); });
    BindCommand(IDM_MANUAL, [this] { OnManual(); });
    BindCommand(IDM_EXIT, [this] { OnExit(); });
}

CTarnisDlg::~CTarnisDlg() { trayIcon_.Remove(); }

bool CTarnisDlg::OnInitDialog() {
    framework::Dialog::OnInitDialog();
    ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    ::SetWindowLongPtrW(
        hwnd(), GWL_EXSTYLE,
        ::GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    trayIcon_.Add(hwnd(), LoadProgramIcon(), "Quarnelle");
    // Zero size keeps the window invisible even when the modal run shows it.
    ::SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_HIDEWINDOW);

    // Until language.txt has been read these messages come in English.
    bool workFolderReady = PrepareWorkFolder(settings_);
    bool settingsLoaded =
        ReadWriteSettings(settings_, true, DefaultPort, std::string(), kLanguageEnglish);

    int versionNumber = 1;
    std::string dottedVersion;
    GetVersionInfo(dottedVersion, nullptr, &versionNumber);
    serverParam_.versionNumber = versionNumber;
    serverParam_.toolPath = &settings_.ToolPath;
    serverParam_.workFolder = &settings_.WorkFolder;
    serverParam_.port = settings_.port;

    if (workFolderReady && settingsLoaded) {
        ReportStartResult(StartServer(serverParam_), settings_.LanguageOffset);
    }
    return true;
}

void CTarnisDlg::PreviewMessage(UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_TRAYNOTIFY && (lParam == WM_RBUTTONDOWN || lParam == WM_LBUTTONDOWN)) {
        ShowTrayMenu(hwnd(), settings_.LanguageOffset);
    }
}

INT_PTR CTarnisDlg::OnMessage(UINT message, WPARAM, LPARAM lParam, bool& handled) {
    switch (message) {
        case WM_WINDOWPOSCHANGING:
            // The modal run shows its dialog after initialisation; this one
            // must stay hidden for good.
            reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
            handled = false;
            return 0;
        case WM_PAINT:
            if (::IsIconic(hwnd())) {
                PaintMinimised();
                handled = true;
                return TRUE;
            }
            break;
        case WM_QUERYDRAGICON:
            handled = true;
            return reinterpret_cast<INT_PTR>(icon_);
        case WM_DESTROY:
            trayIcon_.Remove();
            break;
        default:
            break;
    }
    handled = false;
    return 0;
}

void CTarnisDlg::PaintMinimised() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(hwnd(), &paint);
    ::SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(hwnd(), &client);
    int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, icon_);
    ::EndPaint(hwnd(), &paint);
}

void CTarnisDlg::OnSettings() {
    if (settingsDialog_ != nullptr) return;
    CTarnisSettingDlg dialog(hwnd(), static_cast<unsigned>(settings_.port), settings_.ToolPath,
                             settings_.LanguageOffset);
    settingsDialog_ = &dialog;
    if (dialog.DoModal() == IDOK) {
        StopServer(serverParam_);
        settings_.port = static_cast<int>(dialog.port());
        settings_.LanguageOffset = dialog.languageOffset();
        {
            // A session of the old run may be copying the tool path right now.
            auto lock = serverParam_.LockFields();
            ReadWriteSettings(settings_, false, settings_.port, dialog.toolPath(),
                              settings_.LanguageOffset);
        }
        serverParam_.port = settings_.port;
        StartServer(serverParam_);
    }
    settingsDialog_ = nullptr;
}

void CTarnisDlg::OnAbout() {
    CTarnisVersionDlg dialog(hwnd(), settings_.LanguageOffset);
    dialog.DoModal();
}

void CTarnisDlg::OnReset() {
    StopServer(serverParam_);
    ::Sleep(static_cast<DWORD>(kStopPause.count()));
    StartServer(serverParam_);
}

void CTarnisDlg::OnManual() {
    std::string executable = platform::ExecutablePath();
    std::string folder = executable.substr(0, executable.find_last_of('\\') + 1) + "Manual";
    const char* file =
        settings_.LanguageOffset == kLanguageJapanese ? "UJ20740B.pdf" : "UE20740B.pdf";
    // A missing file or viewer is not reported.
    ::ShellExecuteA(nullptr, nullptr, file, nullptr, folder.c_str(), SW_SHOW);
}

void CTarnisDlg::OnExit() {
    if (settingsDialog_ != nullptr) settingsDialog_->OnCancel();
    StopServer(serverParam_);
    EndDialog(IDOK);
}

}  // namespace quarnelle
