/*
 * Checks that narrow message text and a folder path become the wide string shown in a message box,
 * and that the box title is taken from an executable path.
 */
#include "config/message_box_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnelle {
namespace {

TEST(MessageBoxTextTest, JapaneseTextBecomesExactUtf16WhateverTheCodePage) {
    // "mogul.exe が見つかりません。"
    const std::wstring expected =
        L"mogul.exe \x304C\x898B\x3064\x304B\x308A\x307E\x305B\x3093\x3002";
    // The expected value is given as exact UTF-16 code units, with no system conversion in
    // between.
    EXPECT_EQ(MessageBoxMessage("mogul.exe が見つかりません。", ""), expected);
}

TEST(MessageBoxTextTest, TheFolderPathFollowsWithoutSeparator) {
    // Message and path are joined with nothing between them, so any line break has to come from
    // the message itself.
    EXPECT_EQ(MessageBoxMessage("A folder as below was not found.", "C:\\Data\\Veldan"),
              L"A folder as below was not found.C:\\Data\\Veldan");
    EXPECT_EQ(MessageBoxMessage("下記のフォルダが見つかりません。\n", "C:\\x"),
              L"\x4E0B\x8A18\x306E\x30D5\x30A9\x30EB\x30C0\x304C\x898B\x3064\x304B\x308A\x307E"
              L"\x305B\x3093\x3002\nC:\\x");
}

TEST(MessageBoxTextTest, TitleIsTheFileNameWithoutExtension) {
    // Only the last extension of the file name is dropped; a dot in a folder name such as Tools.v2
    // is ignored.
    EXPECT_EQ(MessageBoxTitle(L"C:\\Program Files\\Veldan\\Quarnelle.exe"), L"Quarnelle");
    EXPECT_EQ(MessageBoxTitle(L"C:\\Tools.v2\\Quarnelle"), L"Quarnelle");
    EXPECT_EQ(MessageBoxTitle(L"Quarnelle.test.exe"), L"Quarnelle.test");
}

}  // namespace
}  // namespace quarnelle
