#include "config/version_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "resources/product.h"
#include "version.h"

namespace quarnelle {
namespace {

// A version block as a version resource begins: header and key (zeros here,
// they are not read), then the fixed file information at byte 40 with its
// signature, structure version and the file version at bytes 48 and 52.
std::vector<unsigned char> VersionBlock(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                        std::uint16_t d) {
    std::vector<unsigned char> block(92, 0);
    const std::uint16_t words[] = {0x04BD, 0xFEEF, 0x0000, 0x0001, b, a, d, c};
    for (std::size_t i = 0; i < 8; ++i) {
        block[40 + 2 * i] = static_cast<unsigned char>(words[i] & 0xFF);
        block[41 + 2 * i] = static_cast<unsigned char>(words[i] >> 8);
    }
    return block;
}

struct BlockCase {
    const char* name;
    std::vector<unsigned char> block;
    const char* dotted;
    int number;  // what a number preset to 1 holds afterwards
};

void PrintTo(const BlockCase& blockCase, std::ostream* out) { *out << blockCase.name; }

class ReadFileVersionTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ReadFileVersionTest, GivesDottedVersionAndNumber) {
    const BlockCase& blockCase = GetParam();
    std::string dotted = "stale";
    int number = 1;
    ReadFileVersion(&blockCase.block, dotted, &number);
    EXPECT_EQ(dotted, blockCase.dotted);
    EXPECT_EQ(number, blockCase.number);
}

std::vector<unsigned char> Cut(std::vector<unsigned char> block, std::size_t size) {
    block.resize(size);
    return block;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ReadFileVersionTest,
    ::testing::Values(BlockCase{"Released", VersionBlock(1, 0, 1, 0), "1.0.1.0", 1},
                      BlockCase{"EveryPartDiffers", VersionBlock(2, 5, 3, 7), "2.5.3.7", 2},
                      BlockCase{"HighestParts", VersionBlock(65535, 65535, 65535, 65535),
                                "65535.65535.65535.65535", 65535},
                      BlockCase{"JustLongEnough", Cut(VersionBlock(3, 1, 4, 1), 56), "3.1.4.1", 3},
                      BlockCase{"TooShort", Cut(VersionBlock(3, 1, 4, 1), 55), kUnknownVersion, 1},
                      BlockCase{"Empty", {}, kUnknownVersion, 1}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(ReadFileVersionTest, NoVersionResourceLeavesThePresetNumber) {
    std::string dotted;
    int number = 1;
    ReadFileVersion(nullptr, dotted, &number);
    EXPECT_EQ(dotted, kUnknownVersion);
    EXPECT_EQ(number, 1);
}

TEST(ReadFileVersionTest, TheNumberIsOptional) {
    const std::vector<unsigned char> block = VersionBlock(2, 5, 3, 7);
    std::string dotted;
    ReadFileVersion(&block, dotted, nullptr);
    EXPECT_EQ(dotted, "2.5.3.7");
}

// The version the build was given, in the four parts a version resource holds.
std::string BuildVersion() {
    return std::to_string(QUARNELLE_VERSION_MAJOR) + "." + std::to_string(QUARNELLE_VERSION_MINOR) +
           "." + std::to_string(QUARNELLE_VERSION_PATCH) + "." +
           std::to_string(QUARNELLE_VERSION_TWEAK);
}

TEST(GetVersionInfoTest, ReadsTheProgramsOwnVersionAndCopyright) {
    std::string dotted;
    std::string copyright;
    int number = 7;
    EXPECT_EQ(GetVersionInfo(dotted, &copyright, &number), 0);
    EXPECT_EQ(dotted, BuildVersion());
    EXPECT_EQ(number, QUARNELLE_VERSION_MAJOR);
    // Whole and in its usual form: nothing cut off or taken from elsewhere.
    EXPECT_TRUE(std::regex_match(
        copyright, std::regex("Copyright \\(C\\) [0-9]{4}(-[0-9]{4})? " QUARNELLE_COMPANY_NAME)))
        << copyright;
#ifdef _WIN32
    // Read back from the version resource, which the build wrote from this.
    EXPECT_EQ(copyright, QUARNELLE_COPYRIGHT);
#endif
}

TEST(GetVersionInfoTest, CopyrightAndNumberAreOptional) {
    std::string dotted;
    EXPECT_EQ(GetVersionInfo(dotted, nullptr, nullptr), 0);
    EXPECT_EQ(dotted, BuildVersion());
}

}  // namespace
}  // namespace quarnelle
