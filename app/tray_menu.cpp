#include "app/tray_menu.h"

#include "config/texts.h"
#include "platform/ui/wide_text.h"
#include "resources/resource.h"

namespace quarnelle {

HMENU LoadTrayMenu(HINSTANCE instance, int languageOffset) {
    HMENU menu = ::LoadMenuW(instance, MAKEINTRESOURCEW(IDR_TRAY_MENU));
    if (menu == nullptr) return nullptr;
    HMENU popup = ::GetSubMenu(menu, 0);
    static const struct {
        UINT command;
        int text;
    } kItems[] = {{IDM_SETTINGS, IDS_MENU_SETTINGS},
                  {IDM_ABOUT, IDS_MENU_ABOUT},
                  {IDM_RESET, IDS_MENU_RESET},
                  {IDM_MANUAL, IDS_MENU_MANUAL},
                  {IDM_EXIT, IDS_MENU_EXIT}};
    for (const auto& item : kItems) {
        std::wstring label = ui::WideFromUtf8(LoadText(item.text, languageOffset));
        ::ModifyMenuW(popup, item.command, MF_BYCOMMAND | MF_STRING, item.command, label.c_str());
    }
    return menu;
}

void ShowTrayMenu(HWND owner, int languageOffset) {
    // Unless its owner is in the foreground, the menu would not close when
    // the user clicks elsewhere.
    ::SetForegroundWindow(owner);
    HMENU menu = LoadTrayMenu(::GetModuleHandleW(nullptr), languageOffset);
    if (menu == nullptr) return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::TrackPopupMenu(::GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON,
                     cursor.x, cursor.y, 0, owner, nullptr);
    // Makes the menu close properly on the next click elsewhere.
    ::PostMessageW(owner, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
}

}  // namespace quarnelle
