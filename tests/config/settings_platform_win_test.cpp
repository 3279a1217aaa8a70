/*
 * Checks FindLastSeparatorInCodePage, which gives the index of the last backslash that is not the
 * second byte of a double-byte character in the given code page, or npos when there is none.
 */
#include "config/settings_platform_win.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quarnelle {
namespace {

constexpr unsigned int kShiftJis = 932;
constexpr unsigned int kWesternEuropean = 1252;

struct SeparatorCase {
    const char* name;
    std::string path;
    unsigned int codePage;
    std::size_t expected;
};

// Prints only the case name, so a failure names the case instead of dumping its bytes.
void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name; }

class LastSeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(LastSeparatorTest, SkipsTheSecondByteOfADoubleByteCharacter) {
    const SeparatorCase& c = GetParam();
    // In the single-byte code page the same trailing byte counts as a separator, giving 8 instead
    // of 6, and a lead byte with no byte after it is passed over.
    EXPECT_EQ(FindLastSeparatorInCodePage(c.path, c.codePage), c.expected);
}

// "\x95\x5c" is one Shift-JIS character whose second byte is the code of "\".
INSTANTIATE_TEST_SUITE_P(
    Paths, LastSeparatorTest,
    ::testing::Values(SeparatorCase{"Plain", "C:\\Tools\\Quarnelle.exe", kShiftJis, 8},
                      SeparatorCase{"SecondByteLast", "C:\\dir\\\x95\x5c", kShiftJis, 6},
                      SeparatorCase{"SecondByteInside", "C:\\\x95\x5c\x95\x5c.exe", kShiftJis, 2},
                      SeparatorCase{"SingleByteCodePage", "C:\\dir\\\x95\x5c", kWesternEuropean, 8},
                      SeparatorCase{"LeadByteAtTheEnd", "C:\\dir\\\x95", kShiftJis, 6},
                      SeparatorCase{"None", "Quarnelle.exe", kShiftJis, std::string::npos}),
    [](const ::testing::TestParamInfo<SeparatorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quarnelle
