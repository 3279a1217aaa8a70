// This program carries the version resource of other_version.rc.
#include <gtest/gtest.h>

#include <string>

#include "config/version_info.h"
#include "tests/config/other_version.h"

namespace quarnelle {
namespace {

TEST(GetVersionInfoOtherResourceTest, ReadsTheVersionOfTheResourceItCarries) {
    std::string dotted;
    // Preset to 1 so that the expected 2 can only come from the resource this program carries.
    int number = 1;
    GetVersionInfo(dotted, nullptr, &number);
    EXPECT_EQ(dotted, OTHER_VERSION_TEXT);
    EXPECT_EQ(number, 2);
}

TEST(GetVersionInfoOtherResourceTest, CutsATooLongCopyrightUnderItsOwnTranslation) {
    const std::string full = OTHER_COPYRIGHT;
    ASSERT_GT(full.size(), kMaxCopyrightLength);
    std::string dotted;
    std::string copyright;
    GetVersionInfo(dotted, &copyright, nullptr);
    EXPECT_EQ(copyright, full.substr(0, kMaxCopyrightLength));
}

}  // namespace
}  // namespace quarnelle
