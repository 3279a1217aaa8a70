#pragma once

#include <windows.h>

#include <shellapi.h>

namespace quarnelle {

// The tray icon's notifications reach the owner window as this message, with
// the mouse message in lParam.
constexpr UINT WM_TRAYNOTIFY = WM_USER + 100;

// The notification-area icon of the program, added once and removed with its
// owner. The record is kept for the removal.
class TrayIcon {
  public:
    void Add(HWND owner, HICON icon, const char* tip);
    void Remove();

  private:
    NOTIFYICONDATAA record_{};
    bool added_ = false;
};

}  // namespace quarnelle
