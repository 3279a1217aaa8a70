// "quarnelle-server config" and the other commands that do not serve.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/headless/headless_fixture.h"
#include "version.h"

namespace quarnelle::testing {
namespace {

// Adds StoredFiles, a snapshot of the settings folder that is compared whole, in a fixed order.
class ConfigCommandTest : public HeadlessTest {
  public:
    // The ten settings files, or "(none)" for each that is missing.
    std::vector<std::string> StoredFiles() const {
        std::vector<std::string> contents;
        for (const char* name : {"language.txt", "port.txt", "Mogul.txt", "listen.txt", "allow.txt",
                                 "idle-timeout.txt", "sessions.txt", "tool-timeout.txt",
                                 "instructions.txt", "stop-timeout.txt"}) {
            // "(none)" tells a missing file apart from an empty one.
            contents.push_back(platform::PathExists(SettingsFile(name))
                                   ? ReadBytes(SettingsFile(name))
                                   : std::string("(none)"));
        }
        return contents;
    }
};

// Four runs against the same folder show that each run changes only the files for the options it
// was given.
TEST_F(ConfigCommandTest, SavesWhatIsGivenAndKeepsTheRest) {
    const std::string none = "(none)";
    Finished first =
        Run({"config", "--language", "ja", "--port", "6001", "--tool", StandInToolPath()});
    EXPECT_EQ(first.status, 0) << first.standardError;
    EXPECT_EQ(first.standardError, "");
    // The exact line names the folder and the values in the order given, followed by the SIGHUP
    // note.
    EXPECT_EQ(first.standardOutput,
              "quarnelle-server: saved in " + SettingsFolder() + ": language ja, port 6001, tool " +
                  StandInToolPath() +
                  "\nquarnelle-server: a running server takes them on SIGHUP\n");
    // "ja" is stored as "0", and only the three files given exist.
    EXPECT_EQ(StoredFiles(), (std::vector<std::string>{"0", "6001", StandInToolPath(), none, none,
                                                       none, none, none, none, none}));

    // Both "--option value" and "--option=value" are accepted.
    Finished second = Run({"config", "--port=6002", "--listen", "127.0.0.1", "--allow=10.0.0.0/8",
                           "--idle-timeout", "0", "--sessions", "4", "--tool-timeout", "600",
                           "--instructions", "any", "--stop-timeout=5"});
    EXPECT_EQ(second.status, 0) << second.standardError;
    // Searched as a substring, since the folder prefix is checked in the first run; an idle
    // timeout of 0 is reported as "none".
    EXPECT_NE(second.standardOutput.find(": port 6002, listen 127.0.0.1, allow 10.0.0.0/8, idle "
                                         "timeout none, sessions 4, tool timeout 600 s, "
                                         "instructions any, stop timeout 5 s\n"),
              std::string::npos)
        << second.standardOutput;
    // The port is replaced, while the language and tool stay from the first run.
    EXPECT_EQ(StoredFiles(), (std::vector<std::string>{"0", "6002", StandInToolPath(), "127.0.0.1",
                                                       "10.0.0.0/8", "0", "4", "600", "any", "5"}));

    Finished third = Run({"config", "--language", "en"});
    EXPECT_EQ(third.status, 0) << third.standardError;
    // Only the language changes, and "en" is stored as "3000".
    EXPECT_EQ(StoredFiles(),
              (std::vector<std::string>{"3000", "6002", StandInToolPath(), "127.0.0.1",
                                        "10.0.0.0/8", "0", "4", "600", "any", "5"}));

    // The keyword and default values are checked through the output only; a tool timeout of 0
    // reads "none".
    Finished defaults =
        Run({"config", "--listen", "loopback", "--allow", "all", "--sessions", "1",
             "--tool-timeout", "0", "--instructions", "guard", "--stop-timeout", "30"});
    EXPECT_EQ(defaults.status, 0) << defaults.standardError;
    EXPECT_NE(defaults.standardOutput.find(": listen loopback, allow all, sessions 1, tool timeout "
                                           "none, instructions guard, stop timeout 30 s\n"),
              std::string::npos)
        << defaults.standardOutput;
}

// Stored in the one form the server reads back, whatever form was typed;
// the ends of each range are taken.
TEST_F(ConfigCommandTest, NetworkSettingsAreStoredInTheirUsualForm) {
    struct {
        std::vector<std::string> option;
        const char* file;
        const char* stored;
    } const cases[] = {
        {{"--port", "1"}, "port.txt", "1"},
        {{"--port", "65535"}, "port.txt", "65535"},
        {{"--listen", "::"}, "listen.txt", "::"},
        {{"--listen", "0:0:0:0:0:0:0:1"}, "listen.txt", "::1"},
        {{"--listen", "192.168.1.5"}, "listen.txt", "192.168.1.5"},
        {{"--allow", " 127.0.0.1, 10.1.0.0/16,::1,FD00::/8"},
         "allow.txt",
         "127.0.0.1,10.1.0.0/16,::1,fd00::/8"},
        {{"--allow", "::ffff:10.0.0.0/104,192.0.2.7/32"}, "allow.txt", "10.0.0.0/8,192.0.2.7"},
        {{"--idle-timeout", "86400"}, "idle-timeout.txt", "86400"},
        {{"--sessions", "1"}, "sessions.txt", "1"},
        {{"--sessions=64"}, "sessions.txt", "64"},
        {{"--tool-timeout", "604800"}, "tool-timeout.txt", "604800"},
        {{"--instructions", "any"}, "instructions.txt", "any"},
        {{"--stop-timeout", "0"}, "stop-timeout.txt", "0"},
        {{"--stop-timeout", "3600"}, "stop-timeout.txt", "3600"},
        {{"--upload-timeout", "0"}, "upload-timeout.txt", "0"},
        {{"--upload-timeout=86400"}, "upload-timeout.txt", "86400"},
        {{"--max-job-size", "0"}, "max-job-size.txt", "0"},
        {{"--max-job-size", "65536"}, "max-job-size.txt", "65536"},
        {{"--result-timeout", "0"}, "result-timeout.txt", "0"},
        {{"--result-timeout=86400"}, "result-timeout.txt", "86400"},
        {{"--per-address", "0"}, "per-address.txt", "0"},
        {{"--per-address", "128"}, "per-address.txt", "128"},
    };
    // Every case runs against this one folder, and each case checks only its own file.
    StoreSettings(StandInToolPath(), kLanguageEnglish, 6005);
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"config"};
        arguments.insert(arguments.end(), c.option.begin(), c.option.end());
        Finished run = Run(arguments);
        EXPECT_EQ(run.status, 0) << c.option[1] << ": " << run.standardError;
        // The stored text is compared with no trailing newline.
        EXPECT_EQ(ReadBytes(SettingsFile(c.file)), c.stored) << c.option[1];
    }
}

// The server would refuse to start on such a file, so the config command
// says so too, while it still saves what it was given.
TEST_F(ConfigCommandTest, StoredNetworkSettingEditedIntoABadValueIsReported) {
    StoreSettings(StandInToolPath(), kLanguageEnglish, 6005);
    // A bad value with a trailing newline, written by hand after the valid settings.
    WriteBytes(SettingsFile("allow.txt"), "10.0.0.0/8,,::1\n");

    Finished port = Run({"config", "--port", "6006"});
    // The report names the file and its value without the newline.
    EXPECT_EQ(port.standardError,
              Line(SettingsFile("allow.txt") + ": empty item in the list \"10.0.0.0/8,,::1\""));
    // The bad stored file is reported, yet the status stays 0 and the new port is written.
    EXPECT_EQ(port.status, 0) << "what was asked was saved";
    EXPECT_EQ(ReadBytes(SettingsFile("port.txt")), "6006");

    // Saving a valid list replaces the bad file.
    Finished mended = Run({"config", "--allow", "10.0.0.0/8,::1"});
    EXPECT_EQ(mended.status, 0) << mended.standardError;
    EXPECT_EQ(ReadBytes(SettingsFile("allow.txt")), "10.0.0.0/8,::1");
}

TEST_F(ConfigCommandTest, RelativeToolPathIsStoredInFull) {
    namespace fs = std::filesystem;
    // Made relative to the current folder; the assert below keeps the test meaningful.
    std::string relative = fs::relative(StandInToolPath(), fs::current_path()).string();
    ASSERT_FALSE(fs::path(relative).is_absolute());
    Finished run = Run({"config", "--tool", relative});
    EXPECT_EQ(run.status, 0) << run.standardError;
    // Compared as paths against weakly_canonical, so the stored path is the full one.
    EXPECT_EQ(fs::path(ReadBytes(SettingsFile("Mogul.txt"))),
              fs::weakly_canonical(StandInToolPath()));
}

// Before a tool is set, the other settings are saved all the same: the
// missing tool is a problem to mend, not a failure of what was asked.
TEST_F(ConfigCommandTest, SavesWithoutAToolAndSaysThatNoneIsSet) {
    // No settings are stored beforehand, so no tool is set.
    Finished run = Run({"config", "--port", "6007", "--allow", "127.0.0.1"});
    EXPECT_EQ(run.status, 0) << run.standardError;
    // rfind(..., 0) == 0 checks only the start of the output.
    EXPECT_EQ(
        run.standardOutput.rfind(
            "quarnelle-server: saved in " + SettingsFolder() + ": port 6007, allow 127.0.0.1\n", 0),
        0u)
        << run.standardOutput;
    EXPECT_EQ(run.standardError, Line("no tool is set") + ToolHint());
    // Only the port and allow files are written.
    EXPECT_EQ(StoredFiles(),
              (std::vector<std::string>{"(none)", "6007", "(none)", "(none)", "127.0.0.1", "(none)",
                                        "(none)", "(none)", "(none)", "(none)"}));
}

// A port.txt the server would replace by the default is named with its value.
TEST_F(ConfigCommandTest, StoredPortThatIsNotAPortIsReported) {
    StoreSettings(StandInToolPath(), kLanguageEnglish, 6005);
    // The trailing newline is not part of the value shown in the warning.
    WriteBytes(SettingsFile("port.txt"), "abc\n");
    Finished run = Run({"config", "--sessions", "2"});
    EXPECT_EQ(run.status, 0) << run.standardError;
    // A warning only: the status is 0.
    EXPECT_EQ(run.standardError, Line("warning: " + SettingsFile("port.txt") +
                                      " holds \"abc\", which is not a port from 1 to 65535; the "
                                      "default port 58466 applies (store one with config --port)"));
}

TEST_F(ConfigCommandTest, SettingsFolderThatCannotBeMadeSavesNothing) {
    // A plain file where the first folder of the settings path should be makes creating the
    // folders fail.
    WriteBytes(platform::JoinPath(allUsers_, "Veldan"), "in the way");
    Finished run = Run({"config", "--port", "6003", "--tool", StandInToolPath()});
    EXPECT_EQ(run.standardError,
              TextLine(IDS_FOLDER_NOT_CREATED, kLanguageEnglish, SettingsFolder()));
    // Status 1 here, unlike the status 2 that refused input gets.
    EXPECT_EQ(run.status, 1);
}

// ---------------------------------------------------------------------------
// Refused input: nothing is written.

struct RefusedInput {
    // Used only to name the test instance.
    const char* name;
    std::vector<std::string> arguments;
    // Text 2007 in this language, kUsageMessage for a usage message, or
    // kPortAccepted.
    int badPortLanguage;
    // Values that must each be named on a line of their own.
    std::vector<std::string> named = {};
};

// Lets gtest print the case by its name instead of dumping its bytes.
void PrintTo(const RefusedInput& input, std::ostream* out) { *out << input.name; }

class RefusedInputTest : public ConfigCommandTest,
                         public ::testing::WithParamInterface<RefusedInput> {};

// Sentinels for badPortLanguage: kUsageMessage checks only the usage form, and kPortAccepted
// expects no bad-port line.
constexpr int kUsageMessage = -1;
constexpr int kPortAccepted = -2;

// Each case is refused with status 2. A bad port gives its message in the language named;
// "EveryBadValueIsNamed" expects that port line first, then one line for each other bad value in
// the order given.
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
    {"ListenWithoutValue", {"config", "--listen"}, kUsageMessage},
    {"ListenHostName", {"config", "--listen", "localhost"}, kPortAccepted, {"\"localhost\""}},
    {"ListenWithPort", {"config", "--listen", "127.0.0.1:80"}, kPortAccepted, {"\"127.0.0.1:80\""}},
    {"ListenEmpty", {"config", "--listen="}, kPortAccepted, {"--listen: \"\""}},
    {"AllowBadAddress", {"config", "--allow", "10.0.0.300"}, kPortAccepted, {"\"10.0.0.300\""}},
    {"AllowIpv4PrefixTooLong",
     {"config", "--allow", "10.0.0.0/33"},
     kPortAccepted,
     {"\"10.0.0.0/33\""}},
    {"AllowIpv6PrefixTooLong",
     {"config", "--allow", "fd00::/129"},
     kPortAccepted,
     {"\"fd00::/129\""}},
    {"AllowEmptyItem",
     {"config", "--allow", "127.0.0.1,,::1"},
     kPortAccepted,
     {"\"127.0.0.1,,::1\""}},
    {"AllowEmpty", {"config", "--allow="}, kPortAccepted, {"--allow: "}},
    {"IdleTimeoutNotANumber", {"config", "--idle-timeout", "soon"}, kPortAccepted, {"\"soon\""}},
    {"IdleTimeoutNegative", {"config", "--idle-timeout", "-1"}, kPortAccepted, {"\"-1\""}},
    {"IdleTimeoutTooLong", {"config", "--idle-timeout", "86401"}, kPortAccepted, {"\"86401\""}},
    {"IdleTimeoutFarTooLong",
     {"config", "--idle-timeout", "99999999999999999999"},
     kPortAccepted,
     {"\"99999999999999999999\""}},
    {"SessionsZero", {"config", "--sessions", "0"}, kPortAccepted, {"--sessions: \"0\""}},
    {"SessionsAboveRange", {"config", "--sessions", "65"}, kPortAccepted, {"\"65\""}},
    {"SessionsNotANumber", {"config", "--sessions", "x"}, kPortAccepted, {"\"x\""}},
    {"SessionsWithoutValue", {"config", "--sessions"}, kUsageMessage},
    {"ToolTimeoutTooLong",
     {"config", "--tool-timeout", "604801"},
     kPortAccepted,
     {"--tool-timeout: \"604801\""}},
    {"ToolTimeoutNotANumber", {"config", "--tool-timeout", "1h"}, kPortAccepted, {"\"1h\""}},
    {"InstructionsUnknown",
     {"config", "--instructions", "ANY"},
     kPortAccepted,
     {"--instructions: \"ANY\" is neither \"guard\" nor \"any\""}},
    {"StopTimeoutTooLong", {"config", "--stop-timeout", "3601"}, kPortAccepted, {"\"3601\""}},
    {"UploadTimeoutTooLong",
     {"config", "--upload-timeout", "86401"},
     kPortAccepted,
     {"--upload-timeout: \"86401\""}},
    {"JobSizeWithUnit", {"config", "--max-job-size", "256MB"}, kPortAccepted, {"\"256MB\""}},
    {"ResultTimeoutTooLong",
     {"config", "--result-timeout", "86401"},
     kPortAccepted,
     {"--result-timeout: \"86401\""}},
    {"PerAddressAboveRange",
     {"config", "--per-address", "129"},
     kPortAccepted,
     {"--per-address: \"129\" is not a number of connections from 0 (no limit) to 128"}},
    {"PerAddressNegative", {"config", "--per-address", "-1"}, kPortAccepted, {"\"-1\""}},
    // One bad value keeps the good ones given with it from being saved.
    {"GoodValuesWithABadOne",
     {"config", "--port", "6006", "--tool", StandInToolPath(), "--listen", "127.0.0.1", "--allow",
      "10.0.0.0/8", "--idle-timeout", "5 minutes"},
     kPortAccepted,
     {"\"5 minutes\""}},
    {"EveryBadValueIsNamed",
     {"config", "--port", "0", "--listen", "::1::", "--allow", "::1/200", "--idle-timeout", "x",
      "--sessions", "-2"},
     kLanguageEnglish,
     {"\"::1::\"", "\"::1/200\"", "\"x\"", "\"-2\""}},
};

// The settings are snapshotted first, so a partial save would show up in the final comparison.
TEST_P(RefusedInputTest, ExitsWithStatusTwoAndSavesNothing) {
    StoreSettings(StandInToolPath(), kLanguageEnglish, 6005);
    const std::vector<std::string> before = StoredFiles();

    Finished run = Run(GetParam().arguments);
    EXPECT_EQ(run.status, 2);
    // For usage messages, only the prefix and a mention of --help are checked.
    if (GetParam().badPortLanguage == kUsageMessage) {
        EXPECT_EQ(run.standardError.rfind("quarnelle-server: ", 0), 0u) << run.standardError;
        EXPECT_NE(run.standardError.find("--help"), std::string::npos) << run.standardError;
    } else {
        std::string port;
        // With kPortAccepted, port stays empty, so the prefix check passes trivially and all of
        // standard error is parsed as lines.
        if (GetParam().badPortLanguage != kPortAccepted) {
            port = TextLine(IDS_BAD_PORT, GetParam().badPortLanguage);
        }
        EXPECT_EQ(run.standardError.substr(0, port.size()), port) << run.standardError;
        // Example: for "PortZero" the bad-port line is removed and named is empty, so no further
        // line may follow.
        std::istringstream lines(run.standardError.substr(port.size()));
        std::string line;
        // Each named value must be on the next line, in order, and each such line starts with the
        // program's prefix.
        for (const std::string& value : GetParam().named) {
            ASSERT_TRUE(std::getline(lines, line)) << run.standardError;
            EXPECT_EQ(line.rfind("quarnelle-server: ", 0), 0u) << line;
            EXPECT_NE(line.find(value), std::string::npos) << line;
        }
        // No line beyond the named ones is allowed.
        EXPECT_FALSE(std::getline(lines, line)) << run.standardError;
    }
    // Refused input leaves every file as it was.
    EXPECT_EQ(StoredFiles(), before);
}

// The instance names come from the case names, such as Headless/RefusedInputTest.PortZero.
INSTANTIATE_TEST_SUITE_P(Headless, RefusedInputTest, ::testing::ValuesIn(kRefusedInputs),
                         [](const ::testing::TestParamInfo<RefusedInput>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ConfigCommandTest, HelpAndVersionGoToStandardOutput) {
    // The help text must start with the usage line and mention the exit status, each setting's
    // file and the way back to each default.
    Finished help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.standardOutput.rfind("usage: quarnelle-server", 0), 0u) << help.standardOutput;
    EXPECT_NE(help.standardOutput.find("exit status"), std::string::npos);
    // Each setting's file, and the way back to each default.
    for (const char* said :
         {"listen.txt", "allow.txt", "idle-timeout.txt", "sessions.txt", "--listen loopback",
          "--allow all", "default 120", "default 1.", "VELDAN_MOGUL_TEMP/k inside it"}) {
        EXPECT_NE(help.standardOutput.find(said), std::string::npos) << said;
    }

    Finished version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the start of the version output is checked.
    EXPECT_EQ(version.standardOutput.rfind(
                  std::string("quarnelle-server ") + QUARNELLE_VERSION_TEXT + "\n", 0),
              0u)
        << version.standardOutput;
    // Checked last, after both runs, to show that neither one creates the settings folder.
    EXPECT_FALSE(platform::PathExists(SettingsFolder())) << "neither touches the settings";
}

}  // namespace
}  // namespace quarnelle::testing
