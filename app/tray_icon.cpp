/*
 * Adds and removes the program's notification-area icon through the ANSI shell call. The record
 * built by Add is kept, so Remove can name the same icon. The added_ flag makes Remove a no-op
 * unless Add ran, so both WM_DESTROY and the destructor may call it.
 */
#include "app/tray_icon.h"

#include <cstring>

namespace quarnelle {

#ifndef _WIN64
// Checked only in 32-bit builds.
static_assert(sizeof(NOTIFYICONDATAA) == 508,
              "the tray record of the 32-bit program holds 508 bytes");
#endif

void TrayIcon::Add(HWND owner, HICON icon, const char* tip) {
    std::memset(&record_, 0, sizeof record_);
    record_.cbSize = sizeof record_;
    record_.hWnd = owner;
    record_.uID = 0;
    record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record_.uCallbackMessage = WM_TRAYNOTIFY;
    record_.hIcon = icon;
    // The record was zeroed and at most size minus one bytes are copied, so the tip always ends in
    // a NUL. Longer tips are cut.
    std::strncpy(record_.szTip, tip, sizeof record_.szTip - 1);
    ::Shell_NotifyIconA(NIM_ADD, &record_);
    added_ = true;
}

void TrayIcon::Remove() {
    if (!added_) return;
    ::Shell_NotifyIconA(NIM_DELETE, &record_);
    added_ = false;
}

}  // namespace quarnelle
