/*
 * Checks that ShowText and ShowFixedText reach the most recently installed RecordingDisplay, which
 * records each call's number, text and suffix in order.
 */
#include "config/message_display.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/texts.h"
#include "tests/support/recording_display.h"

namespace quarnelle {
namespace {

using testing::RecordingDisplay;

TEST(MessageDisplayTest, ShowsLookedUpTextsInOrder) {
    RecordingDisplay display;
    ShowText(IDS_NO_TOOL, kLanguageEnglish);
    ShowText(IDS_FOLDER_NOT_CREATED, kLanguageJapanese, "C:\\ProgramData\\Veldan\\Quarnelle");
    ShowFixedText("Quarnelle is already running.");

    // The English number carries its offset, the Japanese number has nothing added, and a fixed
    // text records 0.
    EXPECT_EQ(display.Numbers(),
              (std::vector<int>{IDS_NO_TOOL + kLanguageEnglish, IDS_FOLDER_NOT_CREATED, 0}));
    ASSERT_EQ(display.shown.size(), 3u);
    EXPECT_EQ(display.shown[0].text, "The mogul.exe could not be found.");
    EXPECT_EQ(display.shown[0].suffix, "");
    // The Japanese text ends in a line feed, and the path stays in the separate suffix.
    EXPECT_EQ(display.shown[1].text, "下記のフォルダを作成できませんでした。\n");
    EXPECT_EQ(display.shown[1].suffix, "C:\\ProgramData\\Veldan\\Quarnelle");
    EXPECT_EQ(display.shown[2].text, "Quarnelle is already running.");
    EXPECT_EQ(display.shown[2].suffix, "");
}

TEST(MessageDisplayTest, TheLatestInstalledDisplayGetsTheMessages) {
    RecordingDisplay first;
    {
        RecordingDisplay second;
        ShowText(IDS_BAD_PORT, kLanguageJapanese);
        EXPECT_EQ(second.Numbers(), std::vector<int>{IDS_BAD_PORT});
    }
    // Only the latest display received the message, so the outer one stays empty.
    EXPECT_TRUE(first.shown.empty());
}

}  // namespace
}  // namespace quarnelle
