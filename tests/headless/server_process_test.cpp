// quarnelle-server run as an operator or a service manager runs it: its
// start-up, its jobs and its signals, seen from outside the process.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/resource.h"
#include "tests/headless/headless_fixture.h"

namespace quarnelle::testing {
namespace {

// ---------------------------------------------------------------------------
// Start-up failures: the message, and an exit instead of an idle process.

class StartupFailureTest;

struct StartupFailure {
    const char* name;
    void (*arrange)(StartupFailureTest& test);
    // The whole of standard error.
    std::string (*expected)(const StartupFailureTest& test);
};

void PrintTo(const StartupFailure& failure, std::ostream* out) { *out << failure.name; }

class StartupFailureTest : public HeadlessTest,
                           public ::testing::WithParamInterface<StartupFailure> {
  public:
    int port_ = FreePort();
};

const StartupFailure kStartupFailures[] = {
    {"NoToolStored",
     [](StartupFailureTest& test) {
         platform::CreateFolders(test.SettingsFolder());
         WriteBytes(test.SettingsFile("language.txt"), "0");
     },
     [](const StartupFailureTest&) {
         return StartupFailureTest::TextLine(IDS_NO_SETTING_FILE, kLanguageJapanese) +
                StartupFailureTest::ToolHint();
     }},
    {"StoredToolIsMissing",
     [](StartupFailureTest& test) {
         test.StoreSettings(test.root_.File("gone/mogul"), kLanguageEnglish, test.port_);
     },
     [](const StartupFailureTest&) {
         return StartupFailureTest::TextLine(IDS_NO_TOOL, kLanguageEnglish) +
                StartupFailureTest::ToolHint();
     }},
    // A file where the settings folder's parent should be; the stored
    // Japanese cannot be read, so the message is English.
    {"SettingsFolderCannotBeMade",
     [](StartupFailureTest& test) {
         WriteBytes(platform::JoinPath(test.allUsers_, "Veldan"), "in the way");
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::TextLine(IDS_FOLDER_NOT_FOUND, kLanguageEnglish,
                                             test.SettingsFolder());
     }},
    // Comes before language.txt is read: English although Japanese is stored.
    {"WorkFolderCannotBeMade",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageJapanese, test.port_);
         WriteBytes(test.root_.File("not a folder"), "in the way");
         test.temp_ = test.root_.File("not a folder") + "/";
     },
     [](const StartupFailureTest&) {
         return StartupFailureTest::TextLine(IDS_NO_WORK_FOLDER, kLanguageEnglish);
     }},
    {"PortIsTaken",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageJapanese, test.port_);
         test.Squat(test.port_);
     },
     [](const StartupFailureTest&) {
         return StartupFailureTest::TextLine(IDS_SERVER_NOT_LISTENING, kLanguageJapanese);
     }},
};

TEST_P(StartupFailureTest, PrintsTheMessageAndExitsWithStatusOne) {
    GetParam().arrange(*this);
    Finished run = Run({});
    EXPECT_EQ(run.standardError, GetParam().expected(*this));
    EXPECT_EQ(run.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, StartupFailureTest, ::testing::ValuesIn(kStartupFailures),
                         [](const ::testing::TestParamInfo<StartupFailure>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Serving, and the stop signals.

struct StopSignal {
    int number;
    const char* name;
};

void PrintTo(const StopSignal& signal, std::ostream* out) { *out << signal.name; }

class StopSignalTest : public HeadlessTest, public ::testing::WithParamInterface<StopSignal> {};

// `text` as a pattern that matches only itself.
std::string Literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

TEST_P(StopSignalTest, ServesAJobThenStopsWithStatusZeroAndFreesThePort) {
    const int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = Start();
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())))
        << server->StandardError();

    client::JobResult job = RunJob(port);
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    EXPECT_EQ(job.serverVersion, "1");
    EXPECT_FALSE(job.result.empty());
    ASSERT_TRUE(server->WaitForError(": job done\n"));
    EXPECT_FALSE(ReadBytes(WorkFile("TarnisLog.txt")).empty()) << "the session log is written";

    server->Signal(GetParam().number);
    EXPECT_EQ(server->WaitForExit(), 0);
    EXPECT_TRUE(FreeForAServer(port));
    EXPECT_TRUE(
        std::regex_match(server->StandardError(),
                         std::regex(Literal(ListeningLine(port, StandInToolPath())) +
                                    "quarnelle-server: 127\\.0\\.0\\.1:[0-9]+: job done\n" +
                                    Literal(Line(GetParam().name + std::string(": stopping"))))))
        << server->StandardError();
}

INSTANTIATE_TEST_SUITE_P(Headless, StopSignalTest,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGINT, "SIGINT"}),
                         [](const ::testing::TestParamInfo<StopSignal>& info) {
                             return std::string(info.param.name);
                         });

// As with Exit on Windows, the process ends at once; the job's client sees
// its connection end instead of a result it would have waited long for.
TEST_F(HeadlessTest, StopDoesNotWaitForASessionInProgress) {
    const int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = Start();
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    client::JobResult job;
    std::thread slowClient([&] { job = RunJob(port, {"STANDIN FAULT sleep 30\n"}); });
    EXPECT_TRUE(WaitForTool());

    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
    slowClient.join();
    EXPECT_EQ(job.status, client::JobStatus::kBroken) << job.detail;
}

// ---------------------------------------------------------------------------
// SIGHUP: the settings files again, and a restart.

class ReloadTest : public HeadlessTest {
  protected:
    void StartServing(int port) {
        StoreSettings(StandInToolPath(), kLanguageEnglish, port);
        server_ = Start();
        ASSERT_TRUE(server_->WaitForError(ListeningLine(port, StandInToolPath())))
            << server_->StandardError();
    }

    void SaveServerPort(int port) {
        Finished config = Run({"config", "--port", std::to_string(port)});
        ASSERT_EQ(config.status, 0) << config.standardError;
    }

    std::unique_ptr<ChildProcess> server_;
};

TEST_F(ReloadTest, MovesTheServerToTheNewlySavedPort) {
    const int oldPort = FreePort();
    StartServing(oldPort);
    const int newPort = FreePort();
    ASSERT_NE(newPort, oldPort);
    SaveServerPort(newPort);

    server_->Signal(SIGHUP);
    ASSERT_TRUE(server_->WaitForError(ListeningLine(newPort, StandInToolPath())))
        << server_->StandardError();
    EXPECT_EQ(RunJob(newPort).status, client::JobStatus::kSuccess);
    EXPECT_FALSE(Listening(oldPort));

    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

TEST_F(ReloadTest, FailedRestartKeepsTheProcessUntilAReloadSucceeds) {
    const int oldPort = FreePort();
    StartServing(oldPort);
    const int newPort = FreePort();
    SaveServerPort(newPort);
    Squat(newPort);

    server_->Signal(SIGHUP);
    const std::string refused = TextLine(IDS_SERVER_NOT_LISTENING, kLanguageEnglish) +
                                Line("not serving; send SIGHUP to try again");
    ASSERT_TRUE(server_->WaitForError(refused)) << server_->StandardError();
    EXPECT_TRUE(server_->Running());
    EXPECT_FALSE(Listening(oldPort));

    EndSquat();
    server_->Signal(SIGHUP);
    ASSERT_TRUE(server_->WaitForError(ListeningLine(newPort, StandInToolPath())))
        << server_->StandardError();
    EXPECT_EQ(RunJob(newPort).status, client::JobStatus::kSuccess);
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

TEST_F(ReloadTest, SessionInProgressRunsToItsEnd) {
    const int oldPort = FreePort();
    StartServing(oldPort);
    const int newPort = FreePort();
    SaveServerPort(newPort);

    client::JobResult slowJob;
    std::thread slowClient([&] { slowJob = RunJob(oldPort, {"STANDIN FAULT sleep 2\n"}); });
    EXPECT_TRUE(WaitForTool());

    server_->Signal(SIGHUP);
    EXPECT_TRUE(server_->WaitForError(ListeningLine(newPort, StandInToolPath())))
        << server_->StandardError();
    slowClient.join();
    EXPECT_EQ(slowJob.status, client::JobStatus::kSuccess) << slowJob.detail;
    EXPECT_FALSE(slowJob.result.empty());
    EXPECT_EQ(RunJob(newPort).status, client::JobStatus::kSuccess);

    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

TEST_F(ReloadTest, ToolThatIsGoneAfterReloadIsReportedWhileTheServerMovesOn) {
    const int port = FreePort();
    StartServing(port);
    WriteBytes(SettingsFile("Mogul.txt"), root_.File("gone/mogul"));

    server_->Signal(SIGHUP);
    const std::string reported =
        TextLine(IDS_NO_TOOL, kLanguageEnglish) + ToolHint() + ListeningLine(port, "not set");
    ASSERT_TRUE(server_->WaitForError(reported)) << server_->StandardError();
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kLaunchFailed);

    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

// ---------------------------------------------------------------------------
// The tool the server starts must not inherit the server's own signal
// arrangements: blocked or ignored, SIGTERM and the others would leave a
// tool that cannot be stopped the usual way.

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadBytes(entry.path().string() + "/stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string state;
        long parentId = 0;
        fields >> state >> parentId;
        if (parentId == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// A signal mask line of /proc/<pid>/status, such as "SigBlk:".
unsigned long long SignalMask(pid_t process, const std::string& field) {
    std::istringstream status(ReadBytes("/proc/" + std::to_string(process) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, 16);
    }
    return ~0ULL;
}

TEST_F(HeadlessTest, ToolStartsWithoutTheServersSignalArrangements) {
    const int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = Start();
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    client::JobResult job;
    std::thread slowClient([&] { job = RunJob(port, {"STANDIN FAULT sleep 3\n"}); });
    std::vector<pid_t> tools;
    for (int i = 0; i < 6000 && tools.empty(); ++i) {
        tools = ChildrenOf(server->Id());
        if (tools.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(tools.size(), 1u);
    unsigned long long controlSignals = 0;
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) controlSignals |= 1ULL << (number - 1);
    EXPECT_EQ(SignalMask(tools[0], "SigBlk:") & controlSignals, 0u);
    EXPECT_EQ(SignalMask(tools[0], "SigIgn:") & controlSignals, 0u);

    slowClient.join();
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

}  // namespace
}  // namespace quarnelle::testing
