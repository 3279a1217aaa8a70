#pragma once

#include <windows.h>

#include "app/framework/dialog.h"
#include "app/tray_icon.h"
#include "config/settings_store.h"
#include "server/server_param.h"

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
    void PreviewMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

  private:
    void OnSettings();
    void OnAbout();
    void OnReset();
    void OnManual();
    void OnExit();
    void PaintMinimised();

    HICON icon_;
    TrayIcon trayIcon_;
    // ToolPath, WorkFolder, the port and LanguageOffset.
    Settings settings_;
    ServerParam serverParam_;
    CTarnisSettingDlg* settingsDialog_ = nullptr;
};

}  // namespace quarnelle
