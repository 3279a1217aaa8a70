/*
 * Loads the tray menu in each of two languages and checks its five items in order: each item keeps
 * its command id, and its label equals the numbered text in that language. ItemsOf reads the
 * pop-up by position into command and label pairs; each loaded menu is destroyed after its check.
 */
#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/texts.h"
#include "platform/ui/wide_text.h"
#include "resources/resource.h"

namespace quarnelle {
namespace {

struct MenuItem {
    UINT command;
    std::wstring label;
};

// The items sit under sub-menu 0 of the loaded menu; each label is read by position into a zeroed
// 128-character buffer.
std::vector<MenuItem> ItemsOf(HMENU menu) {
    HMENU popup = ::GetSubMenu(menu, 0);
    std::vector<MenuItem> items;
    for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
        wchar_t label[128] = {};
        ::GetMenuStringW(popup, static_cast<UINT>(i), label, 128, MF_BYPOSITION);
        items.push_back({::GetMenuItemID(popup, i), label});
    }
    return items;
}

TEST(TrayMenuTest, ItemsKeepTheirCommandsAndReadInTheCurrentLanguage) {
    const struct {
        UINT command;
        int text;
    } expected[] = {{IDM_SETTINGS, IDS_MENU_SETTINGS},
                    {IDM_ABOUT, IDS_MENU_ABOUT},
                    {IDM_RESET, IDS_MENU_RESET},
                    {IDM_MANUAL, IDS_MENU_MANUAL},
                    {IDM_EXIT, IDS_MENU_EXIT}};
    // Both languages come from the same module, so the labels may differ only through LoadText.
    for (int language : {kLanguageJapanese, kLanguageEnglish}) {
        HMENU menu = LoadTrayMenu(::GetModuleHandleW(nullptr), language);
        ASSERT_NE(menu, nullptr);
        std::vector<MenuItem> items = ItemsOf(menu);
        // Asserted before the loop, which indexes expected[i] with its exactly five entries.
        ASSERT_EQ(items.size(), 5u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].command, expected[i].command);
            EXPECT_TRUE(items[i].label == ui::WideFromUtf8(LoadText(expected[i].text, language)))
                << "item " << i << " in language " << language;
        }
        ::DestroyMenu(menu);
    }
}

}  // namespace
}  // namespace quarnelle
