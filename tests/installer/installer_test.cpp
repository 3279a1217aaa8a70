// The installer as administrators use it: silent install, reinstall and
// uninstall of the real program, which must still serve jobs in between.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/job_client.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "tests/gui/program_driver.h"
#include "tests/installer/windows_session.h"
#include "tests/support/test_support.h"
#include "version.h"

namespace quarnelle {
namespace {

using testing::FirewallRule;
using testing::FreePort;
using testing::Listening;
using testing::ReadRegistryText;
using testing::RegistryKeyExists;
using testing::RunAndWait;
using testing::RunningProgram;
using testing::ScratchFolder;
using testing::WaitUntil;

constexpr int kProgramRunning = 3;  // exit code of installer and uninstaller
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarnelle";
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kSettingsFiles[] = {"Mogul.txt", "language.txt", "port.txt"};

// The manuals this build packed, in the order a folder listing gives them.
std::vector<std::string> PackagedManuals() {
    std::vector<std::string> names;
    std::istringstream list(QUARNELLE_PACKAGED_MANUALS);
    for (std::string name; std::getline(list, name, ',');) {
        if (!name.empty()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every test installs into the prefix's own Program Files, as a real
// installation would, and leaves nothing installed behind. The settings
// folder is private to the test: the installed program inherits this
// process's ALLUSERSPROFILE. Under Wine the firewall is the stand-in netsh's,
// private to the test too.
class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::NetworkStartup();
        platform::SetEnvironment("ALLUSERSPROFILE", allUsers_.path());
        platform::SetEnvironment("TMP", temp_.path() + "\\");
        platform::SetEnvironment("TEMP", temp_.path() + "\\");
        ASSERT_FALSE(installFolder_.empty());
        if (testing::RunningUnderWine()) {
            ASSERT_TRUE(netsh_.active()) << "the stand-in netsh does not run in place of Wine's";
        }
        RemoveInstallation();
        ASSERT_FALSE(platform::PathExists(installFolder_))
            << "an earlier run left files behind: " << installFolder_;
    }
    void TearDown() override {
        RemoveInstallation();
        platform::NetworkCleanup();
    }

    static int Install(const std::string& options = std::string()) {
        return RunAndWait("\"" + std::string(QUARNELLE_SETUP_PATH) + "\" /S" +
                          (options.empty() ? "" : " " + options));
    }

    // Runs the installed uninstaller the way a script that needs its exit
    // code must: from a copy, told the installation folder with _?=. Started
    // from the folder itself it would copy itself away and return at once.
    int Uninstall() {
        std::string copy = scratch_.File("Uninstall copy.exe");
        if (!::CopyFileA(InstalledFile("Uninstall.exe").c_str(), copy.c_str(), FALSE)) return -1;
        int code = RunAndWait("\"" + copy + "\" /S _?=" + installFolder_);
        platform::DeleteFileAt(copy);
        return code;
    }

    void RemoveInstallation() {
        if (platform::PathExists(InstalledFile("Uninstall.exe"))) Uninstall();
    }

    std::string InstalledFile(const std::string& name) const {
        return platform::JoinPath(installFolder_, name);
    }

    std::string ShortcutFolder() const {
        return platform::JoinPath(testing::ShellFolder(CSIDL_COMMON_PROGRAMS), "Quarnelle");
    }
    std::string Shortcut() const { return platform::JoinPath(ShortcutFolder(), "Quarnelle.lnk"); }

    std::string SettingsFile(const std::string& name) const {
        return platform::JoinPath(platform::JoinPath(allUsers_.path(), "Veldan\\Quarnelle"), name);
    }

    // Settings that let the program serve at once with the stand-in tool.
    void StoreSettings(int port) {
        platform::CreateFolders(platform::JoinPath(allUsers_.path(), "Veldan\\Quarnelle"));
        testing::WriteBytes(SettingsFile("Mogul.txt"), testing::StandInToolPath());
        testing::WriteBytes(SettingsFile("language.txt"), "3000");
        testing::WriteBytes(SettingsFile("port.txt"), std::to_string(port));
    }

    // The one rule an installation adds.
    FirewallRule QuarnelleRule() const {
        return {"Quarnelle", InstalledFile("Quarnelle.exe"), "domain,private", "tcp", "in",
                "allow", "yes"};
    }

    // On Windows the system's firewall stays out of reach and unchecked.
    void ExpectFirewallRules(const std::vector<FirewallRule>& expected) const {
        if (!netsh_.active()) return;
        EXPECT_EQ(netsh_.Rules(), expected) << "netsh runs:\n" << netsh_.Calls();
    }

    std::map<std::string, std::string> Settings() const {
        std::map<std::string, std::string> contents;
        for (const char* file : kSettingsFiles) {
            if (platform::PathExists(SettingsFile(file))) {
                contents[file] = testing::ReadBytes(SettingsFile(file));
            }
        }
        return contents;
    }

    // Starts the installed program, runs one job through it and ends it.
    void ExpectInstalledProgramServes(int port) {
        RunningProgram program(InstalledFile("Quarnelle.exe"));
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.WaitForMainWindow());
        ASSERT_TRUE(WaitUntil([port] { return Listening(port); })) << "no server on port " << port;
        client::JobResult job =
            client::RunJob("127.0.0.1", port, {"BOND ALL\n"}, {"data_x\n"}, client::JobOptions());
        EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
        EXPECT_FALSE(job.result.empty());
        EXPECT_EQ(program.Exit(), 0);
    }

    testing::WineMenuBuilderOff hostMenusUntouched_;
    ScratchFolder allUsers_{"all users"};
    ScratchFolder temp_{"temp"};
    ScratchFolder scratch_{"installer"};
    ScratchFolder netshRecords_{"netsh"};
    testing::NetshRecorder netsh_{QUARNELLE_NETSH_RECORDER_PATH, netshRecords_.path()};
    // The installer's bitness matches this test's, so both see the same
    // Program Files.
    std::string installFolder_ =
        platform::JoinPath(testing::ShellFolder(CSIDL_PROGRAM_FILES), "Veldan\\Quarnelle");
};

TEST_F(InstallerTest, SilentInstallPlacesTheProgramTheShortcutAndTheStartAtSignIn) {
    int port = FreePort();
    StoreSettings(port);
    ASSERT_EQ(Install(), 0);

    EXPECT_TRUE(platform::PathExists(InstalledFile("Quarnelle.exe")));
    EXPECT_TRUE(platform::IsFolder(InstalledFile("Manual")));
    EXPECT_EQ(testing::ListFolder(InstalledFile("Manual")), PackagedManuals());
    EXPECT_EQ(testing::ShortcutTarget(Shortcut()), InstalledFile("Quarnelle.exe"));

    std::string run;
    ASSERT_TRUE(ReadRegistryText(HKEY_CURRENT_USER, kRunKey, "Quarnelle", run));
    EXPECT_EQ(run, "\"" + InstalledFile("Quarnelle.exe") + "\"");
    std::string version;
    ASSERT_TRUE(ReadRegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion", version));
    EXPECT_EQ(version, QUARNELLE_VERSION_TEXT);
    ExpectFirewallRules({QuarnelleRule()});

    ExpectInstalledProgramServes(port);
}

TEST_F(InstallerTest, SilentReinstallKeepsTheSettingsAndStillServes) {
    int port = FreePort();
    StoreSettings(port);
    auto settings = Settings();
    ASSERT_EQ(Install(), 0);
    ExpectInstalledProgramServes(port);

    ASSERT_EQ(Install(), 0);
    EXPECT_EQ(Settings(), settings);
    ExpectFirewallRules({QuarnelleRule()});
    ExpectInstalledProgramServes(port);
}

TEST_F(InstallerTest, SilentUninstallRemovesWhatItPlacedAndKeepsTheSettings) {
    StoreSettings(FreePort());
    auto settings = Settings();
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(Uninstall(), 0);

    EXPECT_FALSE(platform::PathExists(installFolder_));
    EXPECT_FALSE(platform::PathExists(
        platform::JoinPath(testing::ShellFolder(CSIDL_PROGRAM_FILES), "Veldan")));
    EXPECT_FALSE(platform::PathExists(Shortcut()));
    EXPECT_FALSE(platform::PathExists(ShortcutFolder()));
    std::string run;
    EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, kRunKey, "Quarnelle", run));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ExpectFirewallRules({});
    EXPECT_EQ(Settings(), settings);
}

TEST_F(InstallerTest, UninstallLeavesFilesItDidNotPlace) {
    ASSERT_EQ(Install(), 0);
    std::string ownNotes = platform::JoinPath(InstalledFile("Manual"), "site notes.txt");
    testing::WriteBytes(ownNotes, "kept");
    ASSERT_EQ(Uninstall(), 0);

    EXPECT_EQ(testing::ReadBytes(ownNotes), "kept");
    EXPECT_FALSE(platform::PathExists(InstalledFile("Quarnelle.exe")));
    EXPECT_FALSE(platform::PathExists(InstalledFile("Uninstall.exe")));
    EXPECT_FALSE(platform::PathExists(Shortcut()));

    platform::DeleteFileAt(ownNotes);
    ::RemoveDirectoryA(InstalledFile("Manual").c_str());
    ::RemoveDirectoryA(installFolder_.c_str());
}

TEST_F(InstallerTest, SilentRunsChangeNothingWhileTheProgramRuns) {
    int port = FreePort();
    StoreSettings(port);
    ASSERT_EQ(Install(), 0);
    RunningProgram program(InstalledFile("Quarnelle.exe"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForMainWindow());
    ASSERT_TRUE(WaitUntil([port] { return Listening(port); }));

    std::string netshRuns = netsh_.Calls();
    EXPECT_EQ(Install(), kProgramRunning);
    EXPECT_EQ(Uninstall(), kProgramRunning);
    EXPECT_TRUE(platform::PathExists(InstalledFile("Quarnelle.exe")));
    EXPECT_TRUE(platform::PathExists(Shortcut()));
    EXPECT_TRUE(Listening(port));
    EXPECT_EQ(netsh_.Calls(), netshRuns);

    EXPECT_EQ(program.Exit(), 0);
    EXPECT_EQ(Uninstall(), 0);
    EXPECT_FALSE(platform::PathExists(InstalledFile("Quarnelle.exe")));
}

// Installs in a row, each with its options after /S, and the firewall rules
// they leave; the uninstall that follows removes the rule in every case.
struct FirewallCase {
    const char* name;
    std::vector<std::string> installs;
    bool netshRefuses;  // as when the firewall service does not run
    bool ruleLeft;
};

void PrintTo(const FirewallCase& value, std::ostream* out) { *out << value.name; }

class InstallerFirewallTest : public InstallerTest,
                              public ::testing::WithParamInterface<FirewallCase> {};

TEST_P(InstallerFirewallTest, LeavesTheRuleTheOptionsAskFor) {
    if (!netsh_.active()) GTEST_SKIP() << "the firewall can only be watched under Wine";
    const FirewallCase& given = GetParam();
    if (given.netshRefuses) netsh_.RefuseChanges();
    std::string netshRuns;
    for (const std::string& options : given.installs) {
        netshRuns = netsh_.Calls();
        ASSERT_EQ(Install(options), 0) << options;
    }
    if (given.installs.back().find("/NOFIREWALL") != std::string::npos) {
        EXPECT_EQ(netsh_.Calls(), netshRuns) << "/NOFIREWALL ran netsh";
    }
    if (given.netshRefuses) {
        EXPECT_NE(netsh_.Calls().find(" add rule "), std::string::npos) << netsh_.Calls();
    }
    ExpectFirewallRules(given.ruleLeft ? std::vector<FirewallRule>{QuarnelleRule()}
                                       : std::vector<FirewallRule>{});

    EXPECT_EQ(Uninstall(), 0);
    ExpectFirewallRules({});
}

INSTANTIATE_TEST_SUITE_P(
    Options, InstallerFirewallTest,
    ::testing::Values(
        FirewallCase{"NoFirewallAddsNone", {"/NOFIREWALL"}, false, false},
        FirewallCase{"NoFirewallKeepsAnEarlierRule", {"", "/NOFIREWALL"}, false, true},
        FirewallCase{"RefusedRuleDoesNotFailTheInstallation", {""}, true, false}),
    [](const ::testing::TestParamInfo<FirewallCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace quarnelle
