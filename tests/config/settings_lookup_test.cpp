/*
 * Checks loading when no tool path is stored and the tool vendor's registry entries are absent:
 * loading fails, shows the missing-settings text in the current language, and writes no file.
 */
#include <gtest/gtest.h>

#include "config/settings_store.h"
#include "tests/config/settings_fixture.h"
#include "tests/config/vendor_registry.h"

namespace quarnelle {
namespace {

using testing::ListFolder;
using testing::SettingsFixture;

class FirstStartTest : public SettingsFixture {
  protected:
    void SetUp() override {
        // Skips when the machine's own vendor entries could supply a path and change the outcome.
        if (!registry_.Usable()) GTEST_SKIP() << "the tool vendor's own entries are present";
    }
    testing::VendorRegistry registry_;
};

TEST_F(FirstStartTest, NoStoredPathAndNoVendorEntriesGiveText2004InTheUsersLanguage) {
    Settings settings;
    ToolState tool = ToolState::kSet;
    EXPECT_FALSE(Load(settings, &tool));
    EXPECT_EQ(settings.ToolPath, "");
    EXPECT_EQ(tool, ToolState::kNotConfigured);
    EXPECT_EQ(settings.port, DefaultPort);
    // Without language.txt, the offset follows the user's interface language.
    int language = platform::UserInterfaceIsJapanese() ? kLanguageJapanese : kLanguageEnglish;
    EXPECT_EQ(settings.LanguageOffset, language);
    EXPECT_EQ(display_.Numbers(), std::vector<int>{IDS_NO_SETTING_FILE + language});
    // The folder is made, but no file is written in load mode.
    EXPECT_TRUE(platform::IsFolder(Folder()));
    EXPECT_EQ(ListFolder(Folder()), std::vector<std::string>{});
}

TEST_F(FirstStartTest, Text2004FollowsTheStoredLanguage) {
    WriteSetting("language.txt", "0");
    WriteSetting("port.txt", "8080");
    Settings settings;
    // A stored "0" selects Japanese, whose number has no offset added, and the port is still read
    // although loading fails.
    EXPECT_FALSE(Load(settings));
    EXPECT_EQ(settings.port, 8080);
    EXPECT_EQ(display_.Numbers(), std::vector<int>{IDS_NO_SETTING_FILE});
    EXPECT_FALSE(platform::PathExists(SettingFile("Mogul.txt")));
}

}  // namespace
}  // namespace quarnelle
