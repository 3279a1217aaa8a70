// "quarnelle-server config" and the other commands that do not serve.
#include <filesystem>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/headless/headless_fixture.h"
#include "version.h"

namespace quarnelle::testing {
namespace {

class ConfigCommandTest : public HeadlessTest {
  public:
    // The three settings files, or "(none)" for each that is missing.
    std::vector<std::string> StoredFiles() const {
        std::vector<std::string> contents;
        for (const char* name : {"language.txt", "port.txt", "Mogul.txt"}) {
            contents.push_back(platform::PathExists(SettingsFile(name))
                                   ? ReadBytes(SettingsFile(name))
                                   : std::string("(none)"));
        }
        return contents;
    }
};

TEST_F(ConfigCommandTest, SavesWhatIsGivenAndKeepsTheRest) {
    Finished first =
        Run({"config", "--language", "ja", "--port", "6001", "--tool", StandInToolPath()});
    EXPECT_EQ(first.status, 0) << first.standardError;
    EXPECT_EQ(first.standardError, "");
    EXPECT_NE(first.standardOutput.find("port 6001"), std::string::npos) << first.standardOutput;
    EXPECT_EQ(StoredFiles(), (std::vector<std::string>{"0", "6001", StandInToolPath()}));

    Finished second = Run({"config", "--port=6002"});
    EXPECT_EQ(second.status, 0) << second.standardError;
    EXPECT_EQ(StoredFiles(), (std::vector<std::string>{"0", "6002", StandInToolPath()}));

    Finished third = Run({"config", "--language", "en"});
    EXPECT_EQ(third.status, 0) << third.standardError;
    EXPECT_EQ(StoredFiles(), (std::vector<std::string>{"3000", "6002", StandInToolPath()}));
}

TEST_F(ConfigCommandTest, RelativeToolPathIsStoredInFull) {
    namespace fs = std::filesystem;
    std::string relative = fs::relative(StandInToolPath(), fs::current_path()).string();
    ASSERT_FALSE(fs::path(relative).is_absolute());
    Finished run = Run({"config", "--tool", relative});
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(fs::path(ReadBytes(SettingsFile("Mogul.txt"))),
              fs::weakly_canonical(StandInToolPath()));
}

// The tool path is saved as given even when nothing is there, as the dialog
// does; the user hears of it at once.
TEST_F(ConfigCommandTest, MissingToolIsSavedButReported) {
    const std::string gone = root_.File("gone/mogul");
    Finished run = Run({"config", "--tool", gone});
    EXPECT_EQ(run.standardError, TextLine(IDS_NO_TOOL, kLanguageEnglish) + ToolHint());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(StoredFiles(), (std::vector<std::string>{"3000", "58466", gone}));
}

TEST_F(ConfigCommandTest, SettingsFolderThatCannotBeMadeSavesNothing) {
    WriteBytes(platform::JoinPath(allUsers_, "Veldan"), "in the way");
    Finished run = Run({"config", "--port", "6003", "--tool", StandInToolPath()});
    EXPECT_EQ(run.standardError,
              TextLine(IDS_FOLDER_NOT_CREATED, kLanguageEnglish, SettingsFolder()));
    EXPECT_EQ(run.status, 1);
}

// ---------------------------------------------------------------------------
// Refused input: nothing is written.

struct RefusedInput {
    const char* name;
    std::vector<std::string> arguments;
    // Text 2007 in this language, or 0 for a usage message.
    int badPortLanguage;
};

void PrintTo(const RefusedInput& input, std::ostream* out) { *out << input.name; }

class RefusedInputTest : public ConfigCommandTest,
                         public ::testing::WithParamInterface<RefusedInput> {};

constexpr int kUsageMessage = -1;

const RefusedInput kRefusedInputs[] = {
    {"PortZero", {"config", "--port", "0"}, kLanguageEnglish},
    {"PortAboveRange", {"config", "--port", "65536"}, kLanguageEnglish},
    {"PortFarAboveRange", {"config", "--port", "99999999999999999999"}, kLanguageEnglish},
    {"PortLetters", {"config", "--port", "abc"}, kLanguageEnglish},
    {"PortNegative", {"config", "--port", "-1"}, kLanguageEnglish},
    {"PortWithTrailingLetter", {"config", "--port", "80o"}, kLanguageEnglish},
    {"PortEmpty", {"config", "--port="}, kLanguageEnglish},
    // The language being saved is the language of the message.
    {"PortZeroInJapanese", {"config", "--language", "ja", "--port", "0"}, kLanguageJapanese},
    {"UnknownLanguage", {"config", "--language", "fr"}, kUsageMessage},
    {"PortWithoutValue", {"config", "--port"}, kUsageMessage},
    {"ToolWithoutValue", {"config", "--tool"}, kUsageMessage},
    {"UnknownConfigOption", {"config", "--colour", "red"}, kUsageMessage},
    {"ExtraArgument", {"config", "6004"}, kUsageMessage},
    {"UnknownOption", {"--port", "6004"}, kUsageMessage},
    {"UnknownCommand", {"serve"}, kUsageMessage},
    {"VersionWithArgument", {"--version", "now"}, kUsageMessage},
};

TEST_P(RefusedInputTest, ExitsWithStatusTwoAndSavesNothing) {
    StoreSettings(StandInToolPath(), kLanguageEnglish, 6005);
    const std::vector<std::string> before = StoredFiles();

    Finished run = Run(GetParam().arguments);
    EXPECT_EQ(run.status, 2);
    if (GetParam().badPortLanguage == kUsageMessage) {
        EXPECT_EQ(run.standardError.rfind("quarnelle-server: ", 0), 0u) << run.standardError;
        EXPECT_NE(run.standardError.find("--help"), std::string::npos) << run.standardError;
    } else {
        EXPECT_EQ(run.standardError, TextLine(IDS_BAD_PORT, GetParam().badPortLanguage));
    }
    EXPECT_EQ(StoredFiles(), before);
}

INSTANTIATE_TEST_SUITE_P(Headless, RefusedInputTest, ::testing::ValuesIn(kRefusedInputs),
                         [](const ::testing::TestParamInfo<RefusedInput>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ConfigCommandTest, HelpAndVersionGoToStandardOutput) {
    Finished help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.standardOutput.rfind("usage: quarnelle-server", 0), 0u) << help.standardOutput;
    EXPECT_NE(help.standardOutput.find("exit status"), std::string::npos);

    Finished version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.standardOutput.rfind(
                  std::string("quarnelle-server ") + QUARNELLE_VERSION_TEXT + "\n", 0),
              0u)
        << version.standardOutput;
    EXPECT_FALSE(platform::PathExists(SettingsFolder())) << "neither touches the settings";
}

}  // namespace
}  // namespace quarnelle::testing
