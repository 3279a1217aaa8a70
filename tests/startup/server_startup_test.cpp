// The one start-up of both programs: what each pass does with the work
// folder, the settings and the server, what it shows, and that nothing is
// shown while the record's lock is held.
#include "startup/server_startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "config/message_display.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "resources/resource.h"
#include "server/listener.h"
#include "tests/config/settings_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::EnvironmentGuard;
using testing::ScratchFolder;
using testing::StandInToolPath;
using testing::WriteBytes;

constexpr int kJapanese = kLanguageJapanese;
constexpr int kEnglish = kLanguageEnglish;

// Records every message, and whether another thread could take the record's
// lock while it was shown: a session of an earlier run that ends meanwhile
// must not wait for the user to dismiss a message box.
class LockCheckingDisplay : public MessageDisplay {
  public:
    explicit LockCheckingDisplay(ServerParam& param) : param_(param) { SetMessageDisplay(this); }
    ~LockCheckingDisplay() override {
        SetMessageDisplay(nullptr);
        JoinLockers();
    }

    void Show(int textNumber, const std::string&, const std::string&) override {
        shown.push_back(textNumber);
        auto locked = std::make_shared<std::atomic<bool>>(false);
        // Joined later, not here: were the lock held by this thread, the
        // locker could only finish once the pass has let go of it.
        lockers_.emplace_back([this, locked] {
            auto lock = param_.LockFields();
            *locked = true;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!*locked && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!*locked) shownUnderLock.push_back(textNumber);
    }

    void JoinLockers() {
        for (std::thread& locker : lockers_) locker.join();
        lockers_.clear();
    }

    std::vector<int> shown;
    std::vector<int> shownUnderLock;

  private:
    ServerParam& param_;
    std::vector<std::thread> lockers_;
};

// Private settings and temporary folders for each test, through the
// environment the settings store and the work folder read.
class StartupTest : public ::testing::Test {
  public:
    StartupTest() {
        platform::SetEnvironment("ALLUSERSPROFILE", allUsers_.path());
        UseTempFolder(temp_.path());
    }
    void SetUp() override {
        platform::NetworkStartup();
        port_ = testing::FreePort();
    }
    void TearDown() override {
        startup_.Stop();
        display_.JoinLockers();
        squatter_.Release();
        platform::NetworkCleanup();
    }

    void UseTempFolder(const std::string& folder) {
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
            platform::SetEnvironment(name, folder + platform::kPathSeparator);
        }
    }
    std::string SettingsFile(const std::string& name) const {
        return platform::JoinPath(
            platform::JoinPath(platform::JoinPath(allUsers_.path(), "Veldan"), "Quarnelle"), name);
    }
    void StoreSettings(const std::string& tool, int languageOffset, int port) {
        platform::CreateFolders(
            platform::JoinPath(platform::JoinPath(allUsers_.path(), "Veldan"), "Quarnelle"));
        WriteBytes(SettingsFile("Mogul.txt"), tool);
        WriteBytes(SettingsFile("language.txt"), std::to_string(languageOffset));
        WriteBytes(SettingsFile("port.txt"), std::to_string(port));
    }
    std::string MissingTool() const { return platform::JoinPath(allUsers_.File("gone"), "mogul"); }

    // Listens on `port`, so that the server cannot.
    void Squat(int port) { ASSERT_TRUE(squatter_.Take(port)); }
    void EndSquat() { squatter_.Release(); }
    // Another port, already taken.
    int TakenPort() {
        int port = testing::FreePort();
        Squat(port);
        return port;
    }

    EnvironmentGuard environment_{{"ALLUSERSPROFILE", "TMP", "TEMP", "TMPDIR"}};
    ScratchFolder allUsers_{"all users"};
    ScratchFolder temp_{"temp"};
    int port_ = 0;
    testing::PortSquatter squatter_;
    ServerStartup startup_;
    LockCheckingDisplay display_{startup_.param()};
};

// ---------------------------------------------------------------------------
// Each pass, as each caller makes it.

struct StartupCase {
    const char* name;
    // Arranges the files, runs the passes and returns the last one's outcome.
    StartupOutcome (*run)(StartupTest& test);
    bool workFolderReady;
    ToolState tool;
    int startResult;
    // Every text shown during the case, language offset included.
    std::vector<int> shown;
    // A start that failed left the run before it serving on port_.
    bool runBeforeServes = false;
};

void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

class StartupPassTest : public StartupTest, public ::testing::WithParamInterface<StartupCase> {};

const StartupCase kStartupCases[] = {
    {"FirstStartServes",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kJapanese, test.port_);
         return test.startup_.Start();
     },
     true,
     ToolState::kSet,
     kServerStarted,
     {}},
    // Before language.txt is read: English although Japanese is stored.
    {"FirstStartWithoutWorkFolderStaysIdle",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kJapanese, test.port_);
         WriteBytes(test.temp_.File("blocker"), "in the way");
         test.UseTempFolder(platform::JoinPath(test.temp_.File("blocker"), "temp"));
         return test.startup_.Start();
     },
     false,
     ToolState::kSet,
     kStartNotTried,
     {IDS_NO_WORK_FOLDER + kEnglish}},
    {"FirstStartWithoutSettingsFolderStaysIdle",
     [](StartupTest& test) {
         WriteBytes(test.allUsers_.File("Veldan"), "in the way");
         return test.startup_.Start();
     },
     true,
     ToolState::kUnknown,
     kStartNotTried,
     {IDS_FOLDER_NOT_FOUND + kEnglish}},
    {"FirstStartWithoutToolStaysIdle",
     [](StartupTest& test) {
         test.StoreSettings(test.MissingTool(), kJapanese, test.port_);
         return test.startup_.Start();
     },
     true,
     ToolState::kNotConfigured,
     kStartNotTried,
     {IDS_NO_TOOL + kJapanese}},
    {"FirstStartOnATakenPortSaysSo",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kJapanese, test.port_);
         test.Squat(test.port_);
         return test.startup_.Start();
     },
     true,
     ToolState::kSet,
     kServerNoSocket,
     {IDS_SERVER_NOT_LISTENING + kJapanese}},
    // A missing tool fails each job, not the restart.
    {"ReloadWithoutToolStillStarts",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kEnglish, test.port_);
         test.startup_.Start();
         WriteBytes(test.SettingsFile("Mogul.txt"), test.MissingTool());
         return test.startup_.Reload();
     },
     true,
     ToolState::kNotConfigured,
     kServerStarted,
     {IDS_NO_TOOL + kEnglish}},
    {"ReloadOnATakenPortSaysSoInTheNewLanguage",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kEnglish, test.port_);
         test.startup_.Start();
         test.StoreSettings(StandInToolPath(), kJapanese, test.TakenPort());
         return test.startup_.Reload();
     },
     true,
     ToolState::kSet,
     kServerNoSocket,
     {IDS_SERVER_NOT_LISTENING + kJapanese},
     true},
    {"SaveWithoutToolStillStartsAndSpeaksTheNewLanguage",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kEnglish, test.port_);
         test.startup_.Start();
         return test.startup_.Save(test.port_, test.MissingTool(), kJapanese);
     },
     true,
     ToolState::kNotConfigured,
     kServerStarted,
     {IDS_NO_TOOL + kJapanese}},
    {"SaveOnATakenPortSaysNothing",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kEnglish, test.port_);
         test.startup_.Start();
         return test.startup_.Save(test.TakenPort(), StandInToolPath(), kEnglish);
     },
     true,
     ToolState::kSet,
     kServerNoSocket,
     {}},
    {"RestartOnATakenPortSaysNothing",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kEnglish, test.port_);
         test.Squat(test.port_);
         test.startup_.Start();
         return test.startup_.Restart();
     },
     true,
     ToolState::kSet,
     kServerNoSocket,
     {IDS_SERVER_NOT_LISTENING + kEnglish}},
    {"RestartServesOnceThePortIsFree",
     [](StartupTest& test) {
         test.StoreSettings(StandInToolPath(), kEnglish, test.port_);
         test.Squat(test.port_);
         test.startup_.Start();
         test.EndSquat();
         return test.startup_.Restart();
     },
     true,
     ToolState::kSet,
     kServerStarted,
     {IDS_SERVER_NOT_LISTENING + kEnglish}},
};

TEST_P(StartupPassTest, DoesWhatItsCallerNeedsAndShowsNothingUnderTheLock) {
    const StartupCase& c = GetParam();
    StartupOutcome outcome = c.run(*this);

    EXPECT_EQ(outcome.workFolderReady, c.workFolderReady);
    EXPECT_EQ(outcome.tool, c.tool);
    EXPECT_EQ(outcome.startResult, c.startResult);
    EXPECT_EQ(outcome.startCause.empty(),
              c.startResult == kServerStarted || c.startResult == kStartNotTried)
        << outcome.startCause;
    EXPECT_EQ(display_.shown, c.shown);
    EXPECT_EQ(display_.shownUnderLock, std::vector<int>{});
    if (c.startResult == kServerStarted) {
        EXPECT_EQ(BoundPort(startup_.param()), startup_.settings().port);
        EXPECT_TRUE(testing::Listening(startup_.settings().port));
    } else if (c.runBeforeServes) {
        EXPECT_EQ(BoundPort(startup_.param()), port_);
        EXPECT_TRUE(testing::Listening(port_));
    } else {
        EXPECT_EQ(BoundPort(startup_.param()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Startup, StartupPassTest, ::testing::ValuesIn(kStartupCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The host's own steps.

// Writes each step and each message into one sequence.
class RecordingHost : public StartupHost, public MessageDisplay {
  public:
    RecordingHost() { SetMessageDisplay(this); }
    ~RecordingHost() override { SetMessageDisplay(nullptr); }

    void Show(int textNumber, const std::string&, const std::string&) override {
        steps.push_back("text " + std::to_string(textNumber));
    }
    void WorkFolderPrepared(const StartupOutcome& soFar) override {
        steps.push_back(soFar.workFolderReady ? "work folder ready" : "work folder refused");
    }
    void SettingsTaken(const StartupOutcome& soFar) override {
        steps.push_back(soFar.tool == ToolState::kNotConfigured ? "tool not configured"
                                                                : "settings taken");
    }
    bool PrepareRecord(ServerParam&) override {
        steps.push_back("record");
        return allowStart;
    }

    bool allowStart = true;
    std::vector<std::string> steps;
};

// A host that prints beside the messages prints in the order things happened.
TEST_F(StartupTest, HostHearsOfEachStepRightAfterItsMessages) {
    StoreSettings(MissingTool(), kJapanese, port_);
    WriteBytes(temp_.File("blocker"), "in the way");
    UseTempFolder(platform::JoinPath(temp_.File("blocker"), "temp"));
    RecordingHost host;
    ServerStartup startup(&host);

    StartupOutcome outcome = startup.Start();
    EXPECT_EQ(outcome.startResult, kStartNotTried);
    EXPECT_EQ(host.steps, (std::vector<std::string>{
                              "text " + std::to_string(IDS_NO_WORK_FOLDER + kEnglish),
                              "work folder refused",
                              "text " + std::to_string(IDS_NO_TOOL + kJapanese),
                              "tool not configured",
                              "record",
                          }));
}

// The console server's bad listen address or allow list keeps the server
// from starting, though everything else is ready.
TEST_F(StartupTest, HostCanHoldTheStartBack) {
    StoreSettings(StandInToolPath(), kEnglish, port_);
    RecordingHost host;
    host.allowStart = false;
    ServerStartup startup(&host);

    EXPECT_EQ(startup.Start().startResult, kStartNotTried);
    EXPECT_EQ(startup.Reload().startResult, kStartNotTried);
    EXPECT_EQ(host.steps, (std::vector<std::string>{"work folder ready", "settings taken", "record",
                                                    "settings taken", "record"}));
    EXPECT_FALSE(testing::Listening(port_));
}

// The job's rules come from two optional files of the settings folder,
// which an administrator writes by hand on Windows: a mistake in one keeps
// the safe default, and each start reads them anew.
TEST_F(StartupTest, JobRulesAreReadFromTheSettingsFolderAtEachStart) {
    struct {
        const char* toolTimeout;   // nullptr: no file
        const char* instructions;  // nullptr: no file
        int seconds;
        bool guard;
    } const cases[] = {
        {nullptr, nullptr, 0, true},        {"300", "any", 300, false},
        {"300\r\n", "any\r\n", 300, false},  // as Notepad saves them
        {"5 minutes", "ANY", 0, true},      {"-1", "guard", 0, true},
        {"604801", "anything", 0, true},
    };
    StoreSettings(StandInToolPath(), kEnglish, port_);
    ASSERT_EQ(startup_.Start().startResult, kServerStarted);
    for (const auto& c : cases) {
        for (const char* name : {"tool-timeout.txt", "instructions.txt"}) {
            platform::DeleteFileAt(SettingsFile(name));
        }
        if (c.toolTimeout != nullptr) WriteBytes(SettingsFile("tool-timeout.txt"), c.toolTimeout);
        if (c.instructions != nullptr) {
            WriteBytes(SettingsFile("instructions.txt"), c.instructions);
        }
        ASSERT_EQ(startup_.Reload().startResult, kServerStarted);
        auto lock = startup_.param().LockFields();
        const std::string stored = std::string(c.toolTimeout ? c.toolTimeout : "(none)") + ", " +
                                   (c.instructions ? c.instructions : "(none)");
        EXPECT_EQ(startup_.param().toolTimeoutSeconds, c.seconds) << stored;
        EXPECT_EQ(startup_.param().guardInstructions, c.guard) << stored;
    }
}

}  // namespace
}  // namespace quarnelle
