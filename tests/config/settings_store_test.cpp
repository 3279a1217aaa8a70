/*
 * Exercises the settings store on disk: preparing the work folder below the temporary folder,
 * finding or creating the settings folder, reading language.txt, port.txt and the tool path file
 * at start-up, and writing all three in save mode. Every test inherits SettingsFixture, so the
 * settings folder lies in a scratch base named by ALLUSERSPROFILE, the environment is restored
 * afterwards, and shown messages are recorded by number for comparison. Most cases are parameter
 * tables, and each table has a PrintTo and a name generator so that a failure names its case.
 */
#include "config/settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>

#include "config/settings_platform.h"
#include "config/stored_settings.h"
#include "tests/config/settings_fixture.h"

namespace quarnelle {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::SettingsFixture;
using testing::StandInToolPath;
using testing::WriteBytes;

constexpr int kEnglish = kLanguageEnglish;

class SettingsStoreTest : public SettingsFixture {};

// ---- Work folder ----

class WorkFolderTest : public SettingsFixture {
  protected:
    // Makes `folder` the temporary folder of this process.
    void UseTempFolder(const std::string& folder) {
        // The separator is appended here, so the expected work folder is the temporary folder text
        // followed directly by the fixed name; for example, "/t/x" gives "/t/x/" and then the
        // name.
        std::string withSeparator = folder + platform::kPathSeparator;
        // All three variables are set because the platform decides which one is read; the
        // fixture's EnvironmentGuard restores them after the test.
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
            platform::SetEnvironment(name, withSeparator);
        }
        expected_ = withSeparator + "VELDAN_MOGUL_TEMP";
    }

    // Each test gets its own scratch temporary folder.
    ScratchFolder temp_{"temp"};
    std::string expected_;
};

TEST_F(WorkFolderTest, IsCreatedBelowTheTemporaryFolderAndFoundAgain) {
    UseTempFolder(temp_.path());
    Settings settings;
    ASSERT_TRUE(PrepareWorkFolder(settings));
    EXPECT_EQ(settings.WorkFolder, expected_);
    EXPECT_TRUE(platform::IsFolder(expected_));

    // A second call with fresh settings must find the folder the first call created and succeed
    // without any message.
    Settings again;
    EXPECT_TRUE(PrepareWorkFolder(again));
    EXPECT_EQ(again.WorkFolder, expected_);
    EXPECT_TRUE(display_.shown.empty());
}

TEST_F(WorkFolderTest, AFileInItsPlaceIsLeftAlone) {
    UseTempFolder(temp_.path());
    // The file takes the exact path that the work folder would have.
    WriteBytes(expected_, "a file, not a folder");
    Settings settings;
    std::string problem;
#ifdef _WIN32
    // The temporary folder is the user's own: whatever is there is taken.
    EXPECT_TRUE(PrepareWorkFolder(settings, &problem));
    EXPECT_EQ(settings.WorkFolder, expected_);
    EXPECT_TRUE(display_.shown.empty());
#else
    // Where the temporary folder is shared, another user may have put it there.
    EXPECT_FALSE(PrepareWorkFolder(settings, &problem));
    EXPECT_EQ(settings.WorkFolder, "");
    EXPECT_EQ(display_.Numbers(), std::vector<int>{IDS_NO_WORK_FOLDER + kEnglish});
    EXPECT_EQ(problem, "work folder " + expected_ +
                           " is not a folder: remove it, and the server creates a private "
                           "folder there");
#endif
    // The existing file is left unchanged on either platform.
    EXPECT_EQ(ReadBytes(expected_), "a file, not a folder");
}

TEST_F(WorkFolderTest, FolderThatCannotBeCreatedLeavesItEmptyWithText2001) {
    // A file where a parent folder must be stops the creation, for any user.
    WriteBytes(temp_.File("blocker"), "");
    // The temporary folder lies below a file, so no folder can be created there.
    UseTempFolder(platform::JoinPath(temp_.File("blocker"), "temp"));
    Settings settings;
    // The stale value shows that a failure clears the field instead of leaving it as it was.
    settings.WorkFolder = "stale";
    EXPECT_FALSE(PrepareWorkFolder(settings));
    EXPECT_EQ(settings.WorkFolder, "");
    EXPECT_EQ(display_.Numbers(), std::vector<int>{IDS_NO_WORK_FOLDER + kEnglish});
}

// ---- Settings folder ----

struct FolderFailureCase {
    const char* name;
    // Load mode reports the folder as not found, and save mode reports it as not created.
    bool loadMode;
    // The offset in force, which chooses the message language.
    int languageOffset;
    int expectedText;
};

void PrintTo(const FolderFailureCase& c, std::ostream* os) { *os << c.name; }

class SettingsFolderFailureTest : public SettingsFixture,
                                  public ::testing::WithParamInterface<FolderFailureCase> {};

TEST_P(SettingsFolderFailureTest, ShowsTheTextAndThePathAndTouchesNothing) {
    const FolderFailureCase& c = GetParam();
    // ALLUSERSPROFILE names a file, so nothing can be created below it.
    std::string blocker = base_.File("blocker");
    WriteBytes(blocker, "");
    platform::SetEnvironment("ALLUSERSPROFILE", blocker);

    Settings settings;
    settings.ToolPath = StandInToolPath();
    settings.LanguageOffset = c.languageOffset;
    settings.port = 1234;
    EXPECT_FALSE(ReadWriteSettings(settings, c.loadMode, 8080, StandInToolPath(), 0));

    ASSERT_EQ(display_.Numbers(), std::vector<int>{c.expectedText});
    EXPECT_EQ(display_.shown[0].suffix,
              platform::JoinPath(platform::JoinPath(blocker, "Veldan"), "Quarnelle"));
    // ToolPath is cleared even in save mode, while the language offset and port keep their earlier
    // values.
    EXPECT_EQ(settings.ToolPath, "");
    EXPECT_EQ(settings.LanguageOffset, c.languageOffset);
    EXPECT_EQ(settings.port, 1234);
    // Only the blocker exists, so nothing was written anywhere under the base.
    EXPECT_EQ(testing::ListFolder(base_.path()), std::vector<std::string>{"blocker"});
}

// In load mode the English text carries its offset, and the Japanese save case shows the
// not-created number with nothing added.
INSTANTIATE_TEST_SUITE_P(
    Modes, SettingsFolderFailureTest,
    ::testing::Values(
        FolderFailureCase{"LoadAtStartUp", true, kEnglish, IDS_FOLDER_NOT_FOUND + kEnglish},
        FolderFailureCase{"SaveInJapanese", false, kLanguageJapanese, IDS_FOLDER_NOT_CREATED}),
    [](const ::testing::TestParamInfo<FolderFailureCase>& info) { return info.param.name; });

TEST_F(SettingsStoreTest, SettingsLiveBelowTheProgramsFolderWhenAllUsersProfileNamesNothing) {
    namespace fs = std::filesystem;
    // The fallback base is the folder of the running executable.
    std::string programFolder = fs::u8path(platform::ExecutablePath()).parent_path().u8string();
    std::string veldan = platform::JoinPath(programFolder, "Veldan");
    std::string folder = platform::JoinPath(veldan, "Quarnelle");

    struct Variable {
        const char* description;
        bool unset;
        std::string value;
    };
    // Three ways in which ALLUSERSPROFILE names nothing usable: unset, empty, and a path that does
    // not exist.
    for (const Variable& variable : {Variable{"unset", true, ""}, Variable{"empty", false, ""},
                                     Variable{"missing folder", false, base_.File("missing")}}) {
        SCOPED_TRACE(variable.description);
        std::error_code ignored;
        // Removes folders left by an earlier pass so that each pass shows its own write; errors
        // are ignored because the folders may not exist.
        fs::remove_all(fs::u8path(veldan), ignored);
        // The third argument unsets the variable instead of setting it to the value.
        platform::SetEnvironment("ALLUSERSPROFILE", variable.value, variable.unset);

        Settings settings;
        EXPECT_TRUE(ReadWriteSettings(settings, false, 8080, StandInToolPath(), kEnglish));
        // port.txt in the fallback folder shows that the settings went there, and no message was
        // shown.
        EXPECT_EQ(ReadBytes(platform::JoinPath(folder, "port.txt")), "8080");
        EXPECT_TRUE(display_.shown.empty());
    }
    std::error_code ignored;
    // Removes the folders again so the executable's folder is left as it was.
    fs::remove_all(fs::u8path(veldan), ignored);
}

// ---- Load mode: language.txt and port.txt ----

struct NumberCase {
    const char* name;
    const char* content;  // nullptr: no file
    int expected;
};

// Also prints the file content, or "no file" when the content is null.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name << " (" << (c.content ? c.content : "no file") << ")";
}

// Both the language table and the port table use this as their name generator.
std::string CaseName(const ::testing::TestParamInfo<NumberCase>& info) { return info.param.name; }

class LoadNumberTest : public SettingsFixture, public ::testing::WithParamInterface<NumberCase> {
  protected:
    // A usable tool path, so that only the file under test decides.
    void SetUp() override { WriteSetting("Mogul.txt", StandInToolPath()); }
};

class LanguageFileTest : public LoadNumberTest {};

TEST_P(LanguageFileTest, SelectsTheLanguageSilently) {
    const NumberCase& c = GetParam();
    WriteSetting("language.txt", c.content);
    Settings settings;
    // Start from the other language, so that a value left alone shows.
    settings.LanguageOffset = c.expected == kEnglish ? kLanguageJapanese : kEnglish;
    EXPECT_TRUE(Load(settings));
    EXPECT_EQ(settings.LanguageOffset, c.expected);
    EXPECT_TRUE(display_.shown.empty());
    // What the config command keeps when it is not given a language.
    EXPECT_EQ(ReadStoredSettings(Folder()).languageOffset, c.expected);
}

// A zero, with or without a line end, an empty file and letters all give Japanese; every other
// number in the table, negatives included, gives English.
INSTANTIATE_TEST_SUITE_P(Contents, LanguageFileTest,
                         ::testing::Values(NumberCase{"Zero", "0", kLanguageJapanese},
                                           NumberCase{"One", "1", kEnglish},
                                           NumberCase{"English", "3000", kEnglish},
                                           NumberCase{"Negative", "-7", kEnglish},
                                           NumberCase{"LineEnd", "0\r\n", kLanguageJapanese},
                                           NumberCase{"Letters", "English", kLanguageJapanese},
                                           NumberCase{"Empty", "", kLanguageJapanese}),
                         CaseName);

struct LocaleCase {
    const char* name;
    const char* locale;
    bool japanese;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class MissingLanguageFileTest : public SettingsFixture,
                                public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(MissingLanguageFileTest, FollowsTheUsersInterfaceLanguageAndCreatesNoFile) {
    const LocaleCase& c = GetParam();
    // All three locale variables are set, so whichever one the platform consults gives the same
    // answer.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        platform::SetEnvironment(name, c.locale);
    }
    // Where the interface language does not come from these variables, the case cannot be
    // arranged, so it is skipped.
    if (platform::UserInterfaceIsJapanese() != c.japanese) {
        GTEST_SKIP() << "this platform's interface language cannot be chosen from inside the test";
    }
    WriteSetting("Mogul.txt", StandInToolPath());
    Settings settings;
    // Starts from the opposite language so that the loaded value shows.
    settings.LanguageOffset = c.japanese ? kEnglish : kLanguageJapanese;
    EXPECT_TRUE(Load(settings));
    EXPECT_EQ(settings.LanguageOffset, c.japanese ? kLanguageJapanese : kEnglish);
    EXPECT_EQ(ReadStoredSettings(Folder()).languageOffset, settings.LanguageOffset);
    // The language found from the interface is not written to a file, yet ReadStoredSettings
    // reports the same value.
    EXPECT_FALSE(platform::PathExists(SettingFile("language.txt")));
    EXPECT_TRUE(display_.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Locales, MissingLanguageFileTest,
                         ::testing::Values(LocaleCase{"Japanese", "ja_JP.UTF-8", true},
                                           LocaleCase{"English", "en_GB.UTF-8", false}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                             return info.param.name;
                         });

class PortFileTest : public LoadNumberTest {};

TEST_P(PortFileTest, GivesThePortOrTheDefaultSilently) {
    const NumberCase& c = GetParam();
    // A null content means that no port.txt is written at all.
    if (c.content != nullptr) WriteSetting("port.txt", c.content);
    Settings settings;
    EXPECT_TRUE(Load(settings));
    EXPECT_EQ(settings.port, c.expected);
    EXPECT_EQ(ReadStoredSettings(Folder()).port, c.expected);
    // Load does not create port.txt, even when it falls back to the default.
    EXPECT_EQ(platform::PathExists(SettingFile("port.txt")), c.content != nullptr);
    EXPECT_TRUE(display_.shown.empty());
}

// Values from 1 to 65535 are accepted after a leading blank or a plus sign, and trailing text is
// ignored; for example, "+80x" gives 80. Zero, 65536, negatives, overflow, letters, an empty file
// and a missing file all give DefaultPort.
INSTANTIATE_TEST_SUITE_P(
    Contents, PortFileTest,
    ::testing::Values(
        NumberCase{"Lowest", "1", 1}, NumberCase{"Highest", "65535", 65535},
        NumberCase{"LineEnd", "8080\r\n", 8080}, NumberCase{"LeadingBlank", " 42", 42},
        NumberCase{"SignAndTail", "+80x", 80}, NumberCase{"Zero", "0", DefaultPort},
        NumberCase{"AboveRange", "65536", DefaultPort}, NumberCase{"Negative", "-5", DefaultPort},
        NumberCase{"BeyondAnyInteger", "99999999999999", DefaultPort},
        NumberCase{"Letters", "port", DefaultPort}, NumberCase{"Empty", "", DefaultPort},
        NumberCase{"Missing", nullptr, DefaultPort}),
    CaseName);

// ---- Load mode: Mogul.txt ----

std::string UpperCase(std::string text) {
    // Converts through unsigned char so that bytes above 127 are valid arguments for std::toupper.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Files a stored tool path can point at.
struct ToolFiles {
    ScratchFolder folder{"tool"};
    // Declared after folder so that folder is built first; with the tool's name in capitals, this
    // file tests that the name is matched with its case.
    std::string capitals = folder.File(UpperCase(kToolFileName));
    // Writes content so that the file exists; the file is never run.
    ToolFiles() { WriteBytes(capitals, "not run"); }
};

struct ToolPathCase {
    const char* name;
    // Each function maps the fresh ToolFiles to the content written into the tool path file.
    std::function<std::string(const ToolFiles&)> content;
    std::function<std::string(const ToolFiles&)> expectedPath;  // empty: refused
};

void PrintTo(const ToolPathCase& c, std::ostream* os) { *os << c.name; }

class ToolPathFileTest : public SettingsFixture,
                         public ::testing::WithParamInterface<ToolPathCase> {
  protected:
    // Each test gets fresh tool files.
    ToolFiles tools_;
};

TEST_P(ToolPathFileTest, AcceptsAnExistingToolAndRefusesTheRestWithText2005) {
    const ToolPathCase& c = GetParam();
    std::string content = c.content(tools_);
    std::string expected = c.expectedPath ? c.expectedPath(tools_) : std::string();
    // Japanese, so that a message in the language just loaded shows.
    WriteSetting("language.txt", "0");
    WriteSetting("Mogul.txt", content);

    Settings settings;
    ToolState tool = ToolState::kUnknown;
    // Load succeeds only when the stored path is accepted.
    EXPECT_EQ(Load(settings, &tool), !expected.empty());
    EXPECT_EQ(settings.ToolPath, expected);
    EXPECT_EQ(tool, expected.empty() ? ToolState::kNotConfigured : ToolState::kSet);
    // A refusal shows the no-tool text with nothing added, which is Japanese, the language just
    // loaded from language.txt.
    EXPECT_EQ(display_.Numbers(),
              expected.empty() ? std::vector<int>{IDS_NO_TOOL} : std::vector<int>{});
    // Load leaves the tool path file as it was written, whether the path was refused or not.
    EXPECT_EQ(ReadBytes(SettingFile("Mogul.txt")), content);
    EXPECT_EQ(settings.port, DefaultPort);
    // The config command keeps a refused path as it is, line end aside, so
    // that saving another setting does not lose it.
    EXPECT_EQ(ReadStoredSettings(Folder()).toolPath, expected.empty() ? content : expected);
}

// A line feed or CR LF after the path is dropped. A capitalised tool name, a folder, a missing
// path and an empty file are all refused.
INSTANTIATE_TEST_SUITE_P(
    Contents, ToolPathFileTest,
    ::testing::Values(
        ToolPathCase{"AsWritten", [](const ToolFiles&) { return StandInToolPath(); },
                     [](const ToolFiles&) { return StandInToolPath(); }},
        ToolPathCase{"LineFeed", [](const ToolFiles&) { return StandInToolPath() + "\n"; },
                     [](const ToolFiles&) { return StandInToolPath(); }},
        ToolPathCase{"CarriageReturnAndLineFeed",
                     [](const ToolFiles&) { return StandInToolPath() + "\r\n"; },
                     [](const ToolFiles&) { return StandInToolPath(); }},
        ToolPathCase{"ToolNameInCapitals", [](const ToolFiles& t) { return t.capitals; }, nullptr},
        ToolPathCase{"ExistingFolderWithoutToolName",
                     [](const ToolFiles& t) { return t.folder.path(); }, nullptr},
        ToolPathCase{"PathThatDoesNotExist",
                     [](const ToolFiles& t) {
                         // A path that ends in the right tool name but lies below a folder that
                         // does not exist.
                         return platform::JoinPath(t.folder.File("gone"), kToolFileName);
                     },
                     nullptr},
        ToolPathCase{"EmptyFile", [](const ToolFiles&) { return std::string(); }, nullptr}),
    [](const ::testing::TestParamInfo<ToolPathCase>& info) { return info.param.name; });

TEST_F(SettingsStoreTest, UnreadableToolPathFileGivesText2006) {
    WriteSetting("language.txt", "0");
    // A folder at the file's path makes the file impossible to open for reading.
    platform::CreateFolders(SettingFile("Mogul.txt"));
    Settings settings;
    ToolState tool = ToolState::kSet;
    EXPECT_FALSE(Load(settings, &tool));
    EXPECT_EQ(settings.ToolPath, "");
    // The language is Japanese, from language.txt "0", so no offset is added.
    EXPECT_EQ(display_.Numbers(), std::vector<int>{IDS_SETTING_FILE_NOT_OPENED});
    // Whatever the file holds may be the tool: nobody is told to set it.
    EXPECT_EQ(tool, ToolState::kUnknown);
}

// ---- Save mode ----

TEST_F(SettingsStoreTest, SaveWritesAllThreeFilesAndTheNextLoadReadsThem) {
    Settings settings;
    // The stale value shows that save replaces ToolPath with the path being saved.
    settings.ToolPath = "stale";
    settings.LanguageOffset = kLanguageJapanese;
    settings.port = 8080;
    // Save mode writes port 8080, the tool path and Japanese.
    EXPECT_TRUE(ReadWriteSettings(settings, false, 8080, StandInToolPath(), kLanguageJapanese));
    EXPECT_EQ(settings.ToolPath, StandInToolPath());
    EXPECT_TRUE(display_.shown.empty());
    // One value each, no line end.
    EXPECT_EQ(ReadBytes(SettingFile("language.txt")), "0");
    EXPECT_EQ(ReadBytes(SettingFile("Mogul.txt")), StandInToolPath());
    EXPECT_EQ(ReadBytes(SettingFile("port.txt")), "8080");

    Settings loaded;
    // The reload reads back what save wrote, without any message.
    EXPECT_TRUE(Load(loaded));
    EXPECT_EQ(loaded.ToolPath, StandInToolPath());
    EXPECT_EQ(loaded.LanguageOffset, kLanguageJapanese);
    EXPECT_EQ(loaded.port, 8080);
    EXPECT_TRUE(display_.shown.empty());
}

TEST_F(SettingsStoreTest, SaveKeepsAPathThatDoesNotExistAndTheNextLoadRefusesIt) {
    // "%d" in the path: it must be written as text, not used as a format.
    std::string missing = platform::JoinPath(base_.File("100%d sure"), kToolFileName);
    Settings settings;
    settings.ToolPath = StandInToolPath();
    // Save still writes all three files, but it returns false and shows the no-tool text because
    // the path does not exist.
    EXPECT_FALSE(ReadWriteSettings(settings, false, 1, missing, kEnglish));
    EXPECT_EQ(settings.ToolPath, "");
    EXPECT_EQ(display_.Numbers(), std::vector<int>{IDS_NO_TOOL + kEnglish});
    // The English offset is written as "3000".
    EXPECT_EQ(ReadBytes(SettingFile("language.txt")), "3000");
    EXPECT_EQ(ReadBytes(SettingFile("Mogul.txt")), missing);
    EXPECT_EQ(ReadBytes(SettingFile("port.txt")), "1");

    Settings loaded;
    EXPECT_FALSE(Load(loaded));
    // The reload keeps the stored port 1 and refuses the missing path again, adding a second
    // message.
    EXPECT_EQ(loaded.port, 1);
    EXPECT_EQ(display_.Numbers(),
              (std::vector<int>{IDS_NO_TOOL + kEnglish, IDS_NO_TOOL + kEnglish}));
}

struct SaveFailureCase {
    const char* name;
    std::vector<std::string> blocked;  // settings files that cannot be written
    // When false, the saved tool path is one that does not exist.
    bool toolExists;
    std::vector<int> expectedTexts;
    bool expectedResult;
    // The tool state that the call reports back.
    ToolState expectedTool;
};

void PrintTo(const SaveFailureCase& c, std::ostream* os) { *os << c.name; }

class SaveFailureTest : public SettingsFixture,
                        public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailureTest, ShowsOneMessagePerFileInTheOrderLanguageToolPathPort) {
    const SaveFailureCase& c = GetParam();
    // A folder of the file's name cannot be opened for writing.
    for (const std::string& name : c.blocked) platform::CreateFolders(SettingFile(name));
    std::string path = c.toolExists ? StandInToolPath() : base_.File("no tool here");

    Settings settings;
    // The messages follow the offset in force, not the one being saved.
    settings.LanguageOffset = kLanguageJapanese;
    settings.port = 4321;
    ToolState tool = ToolState::kUnknown;
    // The port and offset given to save differ from those in Settings, so any change made to
    // Settings would show.
    EXPECT_EQ(ReadWriteSettings(settings, false, 8080, path, kEnglish, &tool), c.expectedResult);
    EXPECT_EQ(display_.Numbers(), c.expectedTexts);
    EXPECT_EQ(tool, c.expectedTool);
    // Save writes the files but leaves the language offset and port in Settings as they were.
    EXPECT_EQ(settings.LanguageOffset, kLanguageJapanese);
    EXPECT_EQ(settings.port, 4321);

    auto blocked = [&](const char* name) {
        return std::find(c.blocked.begin(), c.blocked.end(), name) != c.blocked.end();
    };
    // Files that are not blocked are still written, so one failed file does not stop the others.
    if (!blocked("language.txt")) {
        EXPECT_EQ(ReadBytes(SettingFile("language.txt")), "3000");
    }
    if (!blocked("Mogul.txt")) {
        EXPECT_EQ(ReadBytes(SettingFile("Mogul.txt")), path);
    }
    if (!blocked("port.txt")) {
        EXPECT_EQ(ReadBytes(SettingFile("port.txt")), "8080");
    }
}

constexpr int kNotOpened = IDS_SETTING_FILE_NOT_OPENED;

// Only a blocked port.txt leaves the result true. A blocked tool path file makes the tool state
// unknown, while a missing tool gives kNotConfigured. In every case the messages come in the order
// language, tool path, port.
INSTANTIATE_TEST_SUITE_P(
    Files, SaveFailureTest,
    ::testing::Values(
        SaveFailureCase{"Language", {"language.txt"}, true, {kNotOpened}, false, ToolState::kSet},
        SaveFailureCase{"ToolPath", {"Mogul.txt"}, true, {kNotOpened}, false, ToolState::kUnknown},
        SaveFailureCase{"PortOnlyWarns", {"port.txt"}, true, {kNotOpened}, true, ToolState::kSet},
        SaveFailureCase{"LanguageThenMissingTool",
                        {"language.txt"},
                        false,
                        {kNotOpened, IDS_NO_TOOL},
                        false,
                        ToolState::kNotConfigured},
        SaveFailureCase{"MissingToolThenPort",
                        {"port.txt"},
                        false,
                        {IDS_NO_TOOL, kNotOpened},
                        false,
                        ToolState::kNotConfigured},
        SaveFailureCase{"All",
                        {"language.txt", "Mogul.txt", "port.txt"},
                        true,
                        {kNotOpened, kNotOpened, kNotOpened},
                        false,
                        ToolState::kUnknown}),
    [](const ::testing::TestParamInfo<SaveFailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quarnelle
