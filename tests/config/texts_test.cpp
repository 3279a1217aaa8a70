/*
 * Checks LoadText, which gives the text stored at number plus language offset, or an empty string
 * where the table has none. A table of single cases covers one language pair and several numbers
 * without text. A loop over the named numbers checks that each one has a non-empty text in both
 * languages and that the two texts differ.
 */
#include "config/texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quarnelle {
namespace {

struct TextCase {
    const char* name;
    int number;
    int languageOffset;
    const char* expected;
};

// Prints number+offset, the pair that LoadText actually looks up.
void PrintTo(const TextCase& textCase, std::ostream* out) {
    *out << textCase.number << "+" << textCase.languageOffset;
}

class LoadTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LoadTextTest, GivesTheTextOfNumberPlusOffset) {
    const TextCase& textCase = GetParam();
    // An empty expected string means that the table has no text for that number.
    EXPECT_EQ(LoadText(textCase.number, textCase.languageOffset), textCase.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadTextTest,
    ::testing::Values(
        // One pair as the table holds it; the path of a folder follows
        // either directly, after a line feed in Japanese only.
        TextCase{"FolderNotFoundJapanese", IDS_FOLDER_NOT_FOUND, kLanguageJapanese,
                 "下記のフォルダが見つかりません。\n"},
        TextCase{"FolderNotFoundEnglish", IDS_FOLDER_NOT_FOUND, kLanguageEnglish,
                 "A folder as below was not found."},
        // Numbers without a text: a gap in the table, one past the last
        // text, and an English number with the offset added once more.
        TextCase{"GapJapanese", 1012, kLanguageJapanese, ""},
        TextCase{"GapEnglish", 1012, kLanguageEnglish, ""},
        TextCase{"PastTheEnd", 2010, kLanguageJapanese, ""},
        TextCase{"OffsetAddedTwice", IDS_NO_TOOL + kLanguageEnglish, kLanguageEnglish, ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(LoadTextTest, EveryTextExistsInBothLanguages) {
    // Only the numbers listed here are checked, so a new text number must be added here to be
    // covered.
    const int numbers[] = {IDS_CANCEL,
                           IDS_SETTINGS_TITLE,
                           IDS_LANGUAGE_LABEL,
                           IDS_JAPANESE,
                           IDS_ENGLISH,
                           IDS_PORT_LABEL,
                           IDS_DEFAULT,
                           IDS_TOOL_PATH_LABEL,
                           IDS_MENU_EXIT,
                           IDS_MENU_SETTINGS,
                           IDS_MENU_ABOUT,
                           IDS_MENU_RESET,
                           IDS_MENU_MANUAL,
                           IDS_ABOUT_TITLE,
                           IDS_NO_WORK_FOLDER,
                           IDS_FOLDER_NOT_FOUND,
                           IDS_FOLDER_NOT_CREATED,
                           IDS_NO_SETTING_FILE,
                           IDS_NO_TOOL,
                           IDS_SETTING_FILE_NOT_OPENED,
                           IDS_BAD_PORT,
                           IDS_SERVER_NOT_INITIALISED,
                           IDS_SERVER_NOT_LISTENING};
    for (int number : numbers) {
        const std::string japanese = LoadText(number, kLanguageJapanese);
        const std::string english = LoadText(number, kLanguageEnglish);
        EXPECT_FALSE(japanese.empty()) << number;
        EXPECT_FALSE(english.empty()) << number;
        // Different texts show that the offset reaches the other language's entry and not the same
        // one.
        EXPECT_NE(japanese, english) << number;
    }
}

}  // namespace
}  // namespace quarnelle
