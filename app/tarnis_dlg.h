#pragma once

#include <windows.h>

#include <optional>

#include "app/tray_icon.h"
#include "framework/dialog.h"
#include "startup/server_startup.h"

namespace quarnelle {

class CTarnisSettingDlg;

// The hidden main dialog. It owns the program's state for the whole life of
// the process, shows the tray icon and handles the tray menu's commands.
class CTarnisDlg : public framework::Dialog {
  public:
    CTarnisDlg();
    ~CTarnisDlg() override;

  protected:
    bool OnInitDialog() override;
    std::optional<INT_PTR> OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void OnTrayNotify(LPARAM mouseMessage);
    void OnSettings();
    void OnAbout();
    void OnReset();
    void OnManual();
    void OnExit();
    void PaintMinimised();

    HICON icon_;
    TrayIcon trayIcon_;
    // The settings (ToolPath, WorkFolder, the port, LanguageOffset) and the
    // server record.
    ServerStartup server_;
    CTarnisSettingDlg* settingsDialog_ = nullptr;
};

}  // namespace quarnelle
