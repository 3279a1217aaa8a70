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
    struct {
        int languageOffset;
        std::vector<std::string> labels;
    } cases[] = {
        {kLanguageJapanese,
         {"Quarnelle 設定(&S)...", "バージョン情報(&V)...", "リセット(&R)", "マニュアル(&M)",
          "終了(&X)"}},
        {kLanguageEnglish,
         {"Quarnelle Settings(&S)...", "About Quarnelle(&A)...", "Reset(&R)", "Manual(&M)",
          "Exit(&E)"}},
    };
    const UINT commands[] = {IDM_SETTINGS, IDM_ABOUT, IDM_RESET, IDM_MANUAL, IDM_EXIT};
    for (const auto& c : cases) {
        HMENU menu = LoadTrayMenu(::GetModuleHandleW(nullptr), c.languageOffset);
        ASSERT_NE(menu, nullptr);
        std::vector<MenuItem> items = ItemsOf(menu);
        ASSERT_EQ(items.size(), 5u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].command, commands[i]);
            EXPECT_TRUE(items[i].label == ui::WideFromUtf8(c.labels[i])) << "item " << i;
        }
        ::DestroyMenu(menu);
    }
}

}  // namespace
}  // namespace quarnelle
