// This program carries no version resource.
#include <gtest/gtest.h>

#include <string>

#include "config/version_info.h"

namespace quarnelle {
namespace {

TEST(GetVersionInfoWithoutResourceTest, GivesUnknownAndKeepsThePresetNumber) {
    std::string dotted;
    // Preset to non-empty so the test shows that a missing resource clears it.
    std::string copyright = "stale";
    // Preset to 1, which must survive because there is no version to read.
    int number = 1;
    EXPECT_EQ(GetVersionInfo(dotted, &copyright, &number), 0);
    EXPECT_EQ(dotted, kUnknownVersion);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(copyright, "");
}

}  // namespace
}  // namespace quarnelle
