/*
 * Checks that once no recording display remains, a looked-up text and its suffix go to standard
 * error as one line with a fixed prefix.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/message_display.h"
#include "config/texts.h"
#include "tests/support/recording_display.h"

namespace quarnelle {
namespace {

std::string EndOf(const std::string& text, std::size_t length) {
    return text.size() < length ? text : text.substr(text.size() - length);
}

TEST(PlatformMessageDisplayTest, WritesOneLineToStandardErrorOnceNoDisplayIsInstalled) {
    {
        // The recorder is destroyed at the end of this block, leaving no display installed for the
        // call below.
        testing::RecordingDisplay recorder;
        ShowText(IDS_NO_TOOL, kLanguageEnglish);
        ASSERT_EQ(recorder.shown.size(), 1u);
    }
    ::testing::internal::CaptureStderr();
    ShowText(IDS_FOLDER_NOT_FOUND, kLanguageEnglish, "/var/lib/quarnelle");
    const std::string written = ::testing::internal::GetCapturedStderr();

    const std::string expected = "A folder as below was not found./var/lib/quarnelle\n";
    EXPECT_EQ(EndOf(written, expected.size()), expected);
    // rfind from position 0 can match only at the start, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(written.rfind("message_display_posix_test: ", 0), 0u) << written;
}

}  // namespace
}  // namespace quarnelle
