/*
 * Checks how the installed tool is found through the vendor's registry entries: a latest-version
 * value names a version key, and the Executable value in that key gives the path. ToolLookupTest
 * drives FindToolInRegistry through a table of entry sets. RegistryFallbackTest checks how loading
 * settings uses the result: only when no tool path file exists, storing the path it finds, and
 * never replacing a stored path. Each test skips when VendorRegistry reports that it cannot be
 * used.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "config/settings_store.h"
#include "config/tool_registry.h"
#include "tests/config/settings_fixture.h"
#include "tests/config/vendor_registry.h"

namespace quarnelle {
namespace {

using testing::ReadBytes;
using testing::SettingsFixture;
using testing::StandInToolPath;
using testing::VendorRegistry;

constexpr const char* kVersion = "2024.1";
const std::string kInstalledTool = "C:\\Program Files\\CCDC\\Mogul 2024.1\\bin\\mogul.exe";

// A path of `length` characters that ends in the tool's name.
std::string PathOfLength(std::size_t length) {
    // The drive prefix has 3 characters and the tail has 10, so a length of 259 gives 246 'd's;
    // the length must be at least 13.
    std::string tail = "\\mogul.exe";
    return "C:\\" + std::string(length - 3 - tail.size(), 'd') + tail;
}

struct LookupCase {
    const char* name;
    // Writes the registry values for one case before the lookup.
    std::function<void(VendorRegistry&)> entries;
    std::string expected;  // empty: nothing found
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ToolLookupTest : public ::testing::TestWithParam<LookupCase> {
  protected:
    void SetUp() override {
        if (!registry_.Usable()) GTEST_SKIP() << "the tool vendor's own entries are present";
    }
    VendorRegistry registry_;
};

TEST_P(ToolLookupTest, FindsThePathOnlyWhenBothEntriesHoldAUsableOne) {
    const LookupCase& c = GetParam();
    c.entries(registry_);
    // A sentinel value shows that a failed lookup leaves the output untouched.
    std::string path = "untouched";
    // Returns true only when a path was found; a path of 259 characters is accepted, and paths of
    // 260 or more are refused.
    EXPECT_EQ(FindToolInRegistry(path), !c.expected.empty());
    EXPECT_EQ(path, c.expected.empty() ? "untouched" : c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ToolLookupTest,
    ::testing::Values(
        LookupCase{"None", [](VendorRegistry&) {}, ""},
        LookupCase{"VersionOnly",
                   [](VendorRegistry& r) { r.SetValue("", "MogulLatestVersion", "2024.1"); }, ""},
        LookupCase{"VersionKeyWithoutExecutable",
                   [](VendorRegistry& r) {
                       r.SetValue("", "MogulLatestVersion", "2024.1");
                       // A version key without an Executable value gives nothing.
                       r.SetValue("\\Mogul\\2024.1", "Other", "x");
                   },
                   ""},
        LookupCase{"OtherVersion",
                   [](VendorRegistry& r) {
                       // Entries exist only for another version, so the latest-version value leads
                       // to a key that does not exist.
                       r.SetEntries("2023.3", kInstalledTool);
                       r.SetValue("", "MogulLatestVersion", std::string("2024.1") + '\0');
                   },
                   ""},
        LookupCase{"Both", [](VendorRegistry& r) { r.SetEntries(kVersion, kInstalledTool); },
                   kInstalledTool},
        LookupCase{"ValuesWithoutTerminatingZero",
                   [](VendorRegistry& r) {
                       // Values stored without a terminating zero must still be read in full.
                       r.SetValue("", "MogulLatestVersion", kVersion);
                       r.SetValue("\\Mogul\\2024.1", "Executable", kInstalledTool);
                   },
                   kInstalledTool},
        LookupCase{"BinaryValuesWithoutTerminatingZero",
                   [](VendorRegistry& r) {
                       // Binary values without a terminating zero are also read in full.
                       r.SetValue("", "MogulLatestVersion", kVersion, true);
                       r.SetValue("\\Mogul\\2024.1", "Executable", kInstalledTool, true);
                   },
                   kInstalledTool},
        LookupCase{"BinaryValueEndsAtItsFirstZero",
                   [](VendorRegistry& r) {
                       r.SetValue("", "MogulLatestVersion", std::string("2024.1") + '\0');
                       // Everything after the first zero byte is dropped, so the path ends before
                       // "tail".
                       r.SetValue("\\Mogul\\2024.1", "Executable", kInstalledTool + '\0' + "tail",
                                  true);
                   },
                   kInstalledTool},
        LookupCase{"LongestPath",
                   [](VendorRegistry& r) { r.SetEntries(kVersion, PathOfLength(259)); },
                   PathOfLength(259)},
        LookupCase{"PathTooLongForAPath",
                   [](VendorRegistry& r) { r.SetEntries(kVersion, PathOfLength(260)); }, ""},
        LookupCase{"PathTooLongForItsBuffer",
                   [](VendorRegistry& r) { r.SetEntries(kVersion, PathOfLength(1500)); }, ""},
        LookupCase{"VersionTooLongForItsBuffer",
                   [](VendorRegistry& r) {
                       // A version value longer than its buffer is refused, so nothing is found.
                       r.SetValue("", "MogulLatestVersion", std::string(1500, 'v') + '\0');
                   },
                   ""},
        LookupCase{"EmptyPath", [](VendorRegistry& r) { r.SetEntries(kVersion, ""); }, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

class RegistryFallbackTest : public SettingsFixture {
  protected:
    void SetUp() override {
        if (!registry_.Usable()) GTEST_SKIP() << "the tool vendor's own entries are present";
    }
    VendorRegistry registry_;
};

TEST_F(RegistryFallbackTest, FoundPathIsStoredAndTakenWithoutFurtherTest) {
    // Neither existence nor the tool's name is asked of a path the vendor's entries give.
    for (const std::string& found : {StandInToolPath(), std::string("C:\\nowhere\\tool.bin")}) {
        SCOPED_TRACE(found);
        registry_.SetEntries(kVersion, found);
        // Removes the file stored by the previous pass so that this load falls back to the
        // registry again.
        platform::DeleteFileAt(SettingFile("Mogul.txt"));
        Settings settings;
        EXPECT_TRUE(Load(settings));
        EXPECT_EQ(settings.ToolPath, found);
        // Load writes the path it found into the tool path file.
        EXPECT_EQ(ReadBytes(SettingFile("Mogul.txt")), found);
        EXPECT_TRUE(display_.shown.empty());
    }
}

TEST_F(RegistryFallbackTest, UnusableEntryGivesText2004AndStoresNothing) {
    // The lookup refuses a 300-character path, so loading falls through to the missing-settings
    // text.
    registry_.SetEntries(kVersion, PathOfLength(300));
    Settings settings;
    EXPECT_FALSE(Load(settings));
    EXPECT_EQ(settings.ToolPath, "");
    EXPECT_EQ(display_.Numbers().size(), 1u);
    // The remainder removes the language offset, whichever language the interface gives.
    EXPECT_EQ(display_.Numbers()[0] % kLanguageEnglish, IDS_NO_SETTING_FILE);
    EXPECT_FALSE(platform::PathExists(SettingFile("Mogul.txt")));
}

TEST_F(RegistryFallbackTest, StoredPathIsNeverReplacedFromTheRegistry) {
    registry_.SetEntries(kVersion, StandInToolPath());
    WriteSetting("language.txt", "1");
    // An empty stored path and a missing one are both refused, even though the registry holds a
    // usable path.
    for (const std::string& stored : {std::string(), std::string("C:\\nowhere\\mogul.exe")}) {
        SCOPED_TRACE(stored);
        WriteSetting("Mogul.txt", stored);
        Settings settings;
        EXPECT_FALSE(Load(settings));
        EXPECT_EQ(settings.ToolPath, "");
        EXPECT_EQ(ReadBytes(SettingFile("Mogul.txt")), stored);
    }
    // language.txt "1" selects English, so both refusals are in English.
    EXPECT_EQ(display_.Numbers(),
              (std::vector<int>{IDS_NO_TOOL + kLanguageEnglish, IDS_NO_TOOL + kLanguageEnglish}));

    // Save mode writes the path it is given and does not look elsewhere.
    Settings saved;
    saved.LanguageOffset = kLanguageJapanese;
    // Saving an empty path fails, and the tool path file is written empty.
    EXPECT_FALSE(ReadWriteSettings(saved, false, 8080, "", kLanguageJapanese));
    EXPECT_EQ(saved.ToolPath, "");
    EXPECT_EQ(ReadBytes(SettingFile("Mogul.txt")), "");
}

}  // namespace
}  // namespace quarnelle
