// quarnelle-server run as an operator or a service manager runs it: its
// start-up, its jobs and its signals, seen from outside the process.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "resources/resource.h"
#include "tests/headless/headless_fixture.h"
#include "tests/support/test_client.h"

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
     [](const StartupFailureTest& test) {
         return StartupFailureTest::TextLine(IDS_NO_TOOL, kLanguageEnglish) +
                StartupFailureTest::Line("tool " + test.root_.File("gone/mogul") +
                                         ": does not exist") +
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
     [](const StartupFailureTest& test) {
         return StartupFailureTest::TextLine(IDS_NO_WORK_FOLDER, kLanguageEnglish) +
                StartupFailureTest::Line("work folder " + test.temp_ +
                                         "VELDAN_MOGUL_TEMP cannot be created: Not a directory");
     }},
    // Another user could read every client's files in it, or change them.
    {"WorkFolderIsOpenToOthers",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         platform::CreateFolders(test.temp_ + "VELDAN_MOGUL_TEMP");
         std::filesystem::permissions(
             test.temp_ + "VELDAN_MOGUL_TEMP",
             std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::TextLine(IDS_NO_WORK_FOLDER, kLanguageEnglish) +
                StartupFailureTest::Line("work folder " + test.temp_ +
                                         "VELDAN_MOGUL_TEMP is open to other users (mode 0755): "
                                         "make it private with chmod 700, or remove it");
     }},
    // Another user could move the work folder aside and put one of its own there.
    {"WorkFolderLiesBelowAFolderOthersMayWrite",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         std::filesystem::permissions(test.temp_, std::filesystem::perms::all);
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::TextLine(IDS_NO_WORK_FOLDER, kLanguageEnglish) +
                StartupFailureTest::Line(
                    "work folder " + test.temp_ + "VELDAN_MOGUL_TEMP lies below " +
                    test.root_.File("temp dir") +
                    ", which other users may write to (mode 0777): another account could put a "
                    "folder of its own in the work folder's place; make it writable by its owner "
                    "only (chmod go-w), or sticky as /tmp is (chmod +t), or set TMPDIR to a folder "
                    "of this account's own");
     }},
    // The same for the folder of a second session slot, inside the first.
    {"SlotWorkFolderIsOpenToOthers",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         WriteBytes(test.SettingsFile("sessions.txt"), "3");
         platform::CreateFolders(test.temp_ + "VELDAN_MOGUL_TEMP/3");
         std::filesystem::permissions(test.temp_ + "VELDAN_MOGUL_TEMP",
                                      std::filesystem::perms::owner_all);
         std::filesystem::permissions(
             test.temp_ + "VELDAN_MOGUL_TEMP/3",
             std::filesystem::perms::owner_all | std::filesystem::perms::others_write);
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::Line("work folder " + test.temp_ +
                                         "VELDAN_MOGUL_TEMP/3 is open to other users (mode 0702): "
                                         "make it private with chmod 700, or remove it");
     }},
    {"PortIsTaken",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageJapanese, test.port_);
         test.Squat(test.port_);
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::TextLine(IDS_SERVER_NOT_LISTENING, kLanguageJapanese) +
                StartupFailureTest::Line("cannot listen on " +
                                         StartupFailureTest::DefaultAsked(test.port_) +
                                         ": Address already in use (not by this server: see "
                                         "what listens there with ss -ltnp, or choose another "
                                         "port with config --port)");
     }},
    // Reserved for documentation, so never this machine's.
    {"ListenAddressIsNotThisMachines",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         WriteBytes(test.SettingsFile("listen.txt"), "192.0.2.1");
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::TextLine(IDS_SERVER_NOT_LISTENING, kLanguageEnglish) +
                StartupFailureTest::Line(
                    "cannot listen on 192.0.2.1:" + std::to_string(test.port_) +
                    ": Cannot assign requested address (not an address of "
                    "this machine: choose one with config --listen)");
     }},
    // Files edited by hand into values the config command refuses: no
    // falling back to a default, which could let everyone in.
    {"StoredAllowListIsBad",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         WriteBytes(test.SettingsFile("allow.txt"), "127.0.0.1,10.0.0.0/33\n");
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::Line(
             test.SettingsFile("allow.txt") +
             ": \"10.0.0.0/33\": the prefix length of an IPv4 network is a number from 0 to 32");
     }},
    // Cut to the length read, the list could mean other networks.
    {"StoredAllowListIsTooLong",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         std::string list = "127.0.0.1";
         while (list.size() <= 4000) list += ",10.1.0.0/16";
         WriteBytes(test.SettingsFile("allow.txt"), list);
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::Line(test.SettingsFile("allow.txt") +
                                         ": the line is longer than 4000 characters");
     }},
    {"StoredListenAddressIsBad",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         WriteBytes(test.SettingsFile("listen.txt"), "localhost");
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::Line(
             test.SettingsFile("listen.txt") +
             ": \"localhost\" is not an IPv4 or IPv6 address, nor loopback");
     }},
    {"StoredIdleTimeoutIsBad",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         WriteBytes(test.SettingsFile("idle-timeout.txt"), "2 minutes");
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::Line(
             test.SettingsFile("idle-timeout.txt") +
             ": \"2 minutes\" is not a number of seconds from 0 (no limit) to 86400");
     }},
    // What another account planted is never read, even where it leads to a
    // value the server could use.
    {"StoredSettingIsALink",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         WriteBytes(test.root_.File("planted"), "127.0.0.1");
         std::filesystem::create_symlink(test.root_.File("planted"),
                                         test.SettingsFile("listen.txt"));
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::Line(test.SettingsFile("listen.txt") +
                                         " is a symbolic link, which is never read through: "
                                         "remove it");
     }},
    {"StoredSessionsIsBad",
     [](StartupFailureTest& test) {
         test.StoreSettings(StandInToolPath(), kLanguageEnglish, test.port_);
         WriteBytes(test.SettingsFile("sessions.txt"), "0\n");
     },
     [](const StartupFailureTest& test) {
         return StartupFailureTest::Line(test.SettingsFile("sessions.txt") +
                                         ": \"0\" is not a number of sessions from 1 to 64");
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

// The local time a session line begins with, as a pattern.
const std::string kTimeStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}";

// `text` as a pattern that matches only itself.
std::string Literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

TEST_P(StopSignalTest, ServesAJobThenStopsWithStatusZeroAndFreesThePort) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())))
        << server->StandardError();

    client::JobResult job = RunJob(port);
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    EXPECT_EQ(job.serverVersion, "1");
    EXPECT_FALSE(job.result.empty());
    ASSERT_TRUE(server->WaitForError(": job done;"));
    EXPECT_FALSE(ReadBytes(WorkFile("TarnisLog.txt")).empty()) << "the session log is written";

    server->Signal(GetParam().number);
    EXPECT_EQ(server->WaitForExit(), 0);
    EXPECT_TRUE(FreeForAServer(port));
    EXPECT_TRUE(
        std::regex_match(server->StandardError(),
                         std::regex(Literal(ListeningLine(port, StandInToolPath())) +
                                    Literal(RootWarning()) + kTimeStamp +
                                    " quarnelle-server: 127\\.0\\.0\\.1:[0-9]+: job done; "
                                    "duration=[0-9.]+s ins_lines=1 cif_lines=1 result_lines=4 "
                                    "result_bytes=[0-9]+ tool=exit:0\n" +
                                    Literal(Line(GetParam().name + std::string(": stopping"))))))
        << server->StandardError();
}

INSTANTIATE_TEST_SUITE_P(Headless, StopSignalTest,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGINT, "SIGINT"}),
                         [](const ::testing::TestParamInfo<StopSignal>& info) {
                             return std::string(info.param.name);
                         });

// A stop lets the job in progress finish: its client gets the whole result,
// while the port is let go at once. Once released, the tool still works for
// a while, as a real one does, well within the stop timeout of 30 s.
TEST_F(HeadlessTest, StopLetsTheJobInProgressFinish) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    const std::string release = root_.File("release");
    client::JobResult job;
    std::thread client([&] {
        job = RunJob(port, {"STANDIN HOLD " + release + "\n", "STANDIN FAULT sleep 2\n"});
    });
    ASSERT_TRUE(WaitForTool());

    server->Signal(SIGTERM);
    ASSERT_TRUE(server->WaitForError(
        Line("waiting up to 30 s for 1 session in progress; send the signal again to end at once")))
        << server->StandardError();
    EXPECT_FALSE(Listening(port)) << "still accepting while stopping";
    WriteBytes(release, "");
    client.join();
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    EXPECT_EQ(job.result.rfind("Fragment Type,Atom Indices,", 0), 0u) << job.result;
    EXPECT_EQ(server->WaitForExit(), 0);
    EXPECT_NE(server->StandardError().find(": job done;"), std::string::npos)
        << server->StandardError();
}

// A second signal ends at once, and the tool, with what it started, goes too.
TEST_F(HeadlessTest, SecondStopSignalEndsAtOnce) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    const std::string childFile = root_.File("child");
    client::JobResult job;
    std::thread client(
        [&] { job = RunJob(port, {"STANDIN FAULT hang-child " + childFile + "\n"}); });
    ASSERT_TRUE(Eventually([&] { return platform::PathExists(childFile); }));

    server->Signal(SIGTERM);
    ASSERT_TRUE(server->WaitForError("send the signal again to end at once\n"));
    server->Signal(SIGINT);
    EXPECT_EQ(server->WaitForExit(), 0);
    EXPECT_NE(server->StandardError().find(Line("SIGINT: ending at once")), std::string::npos)
        << server->StandardError();
    client.join();
    EXPECT_NE(job.status, client::JobStatus::kSuccess);
    const long child = std::stol(ReadBytes(childFile));
    EXPECT_TRUE(Eventually([child] { return ProcessHasEnded(child); }))
        << "the tool's child " << child << " outlived the server";
}

// Past the stop timeout the tools are stopped as their time limit stops
// them: the client is told the job failed, and the server exits normally.
TEST_F(HeadlessTest, StopTimeoutStopsTheToolAndTellsTheClient) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    WriteBytes(SettingsFile("stop-timeout.txt"), "1");
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    client::JobResult job;
    std::thread client([&] { job = RunJob(port, {"STANDIN FAULT hang\n"}); });
    ASSERT_TRUE(WaitForTool());

    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
    client.join();
    EXPECT_EQ(job.status, client::JobStatus::kOutputFailed) << job.detail;
    const std::string said = server->StandardError();
    EXPECT_NE(said.find(Line("stop timeout reached: stopping the tools of the sessions in "
                             "progress")),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(": tool stopped as the server stops: result dropped;"), std::string::npos)
        << said;
}

// Under the systemd journal the journal adds the time; a session line begins
// with the priority instead, so that failures can be listed on their own.
TEST_F(HeadlessTest, LinesUnderTheJournalCarryTheirPriority) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    // The journal's stream is named by device and inode, as systemd does.
    ChildProcess server(
        "/bin/sh",
        {"-c", "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2); exec \"$0\"",
         QUARNELLE_SERVER_PATH},
        Environment(), root_.path());
    ASSERT_TRUE(server.WaitForError(ListeningLine(port, StandInToolPath())))
        << server.StandardError();

    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);
    EXPECT_EQ(RunJob(port, {"STANDIN FAULT no-output\n"}).status, client::JobStatus::kOutputFailed);
    ASSERT_TRUE(server.WaitForError(": tool left no result;"));
    // The server's own lines carry theirs too: a failed reload is an error,
    // serving on as before a warning, the rest information.
    WriteBytes(SettingsFile("allow.txt"), "10.0.0.0/8,,::1");
    server.Signal(SIGHUP);
    const std::string failedReload =
        "<6>" + Line("SIGHUP: reading the settings again") + "<3>" +
        Line(SettingsFile("allow.txt") + ": empty item in the list \"10.0.0.0/8,,::1\"") + "<4>" +
        StillServingLine(port);
    ASSERT_TRUE(server.WaitForError(failedReload)) << server.StandardError();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(), 0);
    const std::string said = server.StandardError();
    EXPECT_EQ(said.rfind("<6>" + ListeningLine(port, StandInToolPath()), 0), 0u) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("\n<6>quarnelle-server: 127\\.0\\.0\\.1:[0-9]+: "
                                                   "job done; duration=[0-9.]+s ins_lines=1 "
                                                   "cif_lines=1 result_lines=4 result_bytes=[0-9]+ "
                                                   "tool=exit:0\n")))
        << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("\n<3>quarnelle-server: 127\\.0\\.0\\.1:[0-9]+: "
                                                   "tool left no result; .* tool=exit:0\n")))
        << said;
}

// Every client runs the tool with the server's rights: a server run as root
// says so at its start, as a warning the journal lists among warnings.
TEST_F(HeadlessTest, RunAsRootWarnsAtStartWithTheJournalsWarningPriority) {
    if (::geteuid() != 0) GTEST_SKIP() << "only a server run as root warns";
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    ChildProcess server(
        "/bin/sh",
        {"-c", "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2); exec \"$0\"",
         QUARNELLE_SERVER_PATH},
        Environment(), root_.path());
    ASSERT_TRUE(server.WaitForError(ListeningLine(port, StandInToolPath())))
        << server.StandardError();
    EXPECT_TRUE(server.WaitForError("<4>" + Line(RootWarningText()))) << server.StandardError();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(), 0);
}

// The console server's tool limits, stored by config and read at the start.
TEST_F(HeadlessTest, StoredToolTimeoutAndInstructionRuleReachTheJobs) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    ASSERT_EQ(Run({"config", "--tool-timeout", "1"}).status, 0);
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    client::JobResult hung = RunJob(port, {"STANDIN FAULT hang\n"});
    EXPECT_EQ(hung.status, client::JobStatus::kOutputFailed) << hung.detail;
    ASSERT_TRUE(server->WaitForError(": tool stopped after 1 s: result dropped;"))
        << server->StandardError();

    const std::string elsewhere = root_.File("elsewhere.txt");
    client::JobResult pointed =
        RunJob(port, {"BOND ALL\n", "MOGUL OUTPUT FILE " + elsewhere + "\n"});
    EXPECT_EQ(pointed.status, client::JobStatus::kLaunchFailed) << pointed.detail;
    ASSERT_TRUE(server->WaitForError(
        ": instruction line 2: not a command clients send: MOGUL OUTPUT FILE; nothing run;"))
        << server->StandardError();
    EXPECT_FALSE(platform::PathExists(elsewhere));

    // A site that needs such lines turns the guard off, and a reload takes it.
    ASSERT_EQ(Run({"config", "--instructions", "any"}).status, 0);
    server->Signal(SIGHUP);
    // The port stays open across the reload, so only the line after it says
    // the renewed run, with the new rule, is the one that serves.
    ASSERT_TRUE(server->WaitForError(Line("SIGHUP: reading the settings again") +
                                     ListeningLine(port, StandInToolPath())))
        << server->StandardError();
    RunJob(port, {"BOND ALL\n", "MOGUL OUTPUT FILE " + elsewhere + "\n"});
    EXPECT_TRUE(platform::PathExists(elsewhere));
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

// ---------------------------------------------------------------------------
// Who may connect, and where the server listens.

// A connection to `host` that sends nothing; kInvalidSocket when refused.
// A silent server makes its receives fail rather than hang the test.
platform::SocketHandle Connect(const std::string& host, int port) {
    platform::SocketHandle client = platform::ConnectTcp(host, port);
    if (client != platform::kInvalidSocket) platform::SetReceiveTimeout(client, 60 * 1000);
    return client;
}

// "a.b.c.d:port" or "[v6]:port" of the local end of a connection to `host`.
std::string PeerText(const std::string& host, platform::SocketHandle client) {
    const std::string address = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return address + ":" + std::to_string(platform::LocalPort(client));
}

// Connects to `host` and expects the server to close the connection without
// a byte, and to name the peer.
// Only the first refusal of an address in a minute is named; the others are
// counted, for one line when the minute is over.
void ExpectRefused(ChildProcess& server, const std::string& host, int port, bool named = true) {
    platform::SocketHandle client = Connect(host, port);
    ASSERT_NE(client, platform::kInvalidSocket) << host;
    char byte;
    EXPECT_LE(platform::ReceiveOnce(client, &byte, 1), 0) << host;
    if (named) {
        EXPECT_TRUE(server.WaitForError(HeadlessTest::RefusedLine(PeerText(host, client))))
            << server.StandardError();
    }
    platform::CloseSocket(client);
}

struct AllowCase {
    const char* name;
    const char* typed;      // after --allow
    const char* described;  // in the listening line
    bool loopbackServed;    // 127.0.0.1
};

void PrintTo(const AllowCase& c, std::ostream* out) { *out << c.name; }

class AllowListTest : public HeadlessTest, public ::testing::WithParamInterface<AllowCase> {};

TEST_P(AllowListTest, RefusedPeersGetNothingAndAllowedOnesAreServed) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    Finished config = Run({"config", "--allow", GetParam().typed});
    ASSERT_EQ(config.status, 0) << config.standardError;
    auto server = StartServing(port, DefaultAddresses(), GetParam().described);
    ASSERT_TRUE(server->WaitForError(
        ListeningLine(port, StandInToolPath(), DefaultAddresses(), GetParam().described)))
        << server->StandardError();

    if (GetParam().loopbackServed) {
        client::JobResult job = RunJob(port);
        EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
        EXPECT_TRUE(server->WaitForError(": job done;")) << server->StandardError();
    } else {
        ASSERT_NO_FATAL_FAILURE(ExpectRefused(*server, "127.0.0.1", port));
        EXPECT_FALSE(platform::PathExists(WorkFile("TarnisLog.txt"))) << "no session was begun";
        // Refusing does not stop the server: it refuses the next one alike.
        ASSERT_NO_FATAL_FAILURE(ExpectRefused(*server, "127.0.0.1", port, false));
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Headless, AllowListTest,
    ::testing::Values(AllowCase{"Listed", "127.0.0.1", "127.0.0.1", true},
                      AllowCase{"InListedNetwork", "10.0.0.0/8, 127.0.0.0/8",
                                "10.0.0.0/8,127.0.0.0/8", true},
                      AllowCase{"MappedItem", "::ffff:127.0.0.1", "127.0.0.1", true},
                      AllowCase{"Everyone", "all", "", true},
                      AllowCase{"NotListed", "10.0.0.0/8,127.0.0.2", "10.0.0.0/8,127.0.0.2", false},
                      AllowCase{"OnlyIpv6", "::1,::/0", "::1,::/0", false}),
    [](const ::testing::TestParamInfo<AllowCase>& info) { return std::string(info.param.name); });

struct ListenCase {
    const char* name;
    const char* address;  // after --listen; null for none
    const char* shown;    // in the listening line
    std::vector<std::string> served;
    std::vector<std::string> unreachable;
};

void PrintTo(const ListenCase& c, std::ostream* out) { *out << c.name; }

class ListenAddressTest : public HeadlessTest, public ::testing::WithParamInterface<ListenCase> {};

TEST_P(ListenAddressTest, ServesOnTheStoredAddressOnly) {
    const ListenCase& c = GetParam();
    if (std::string(c.shown).find(':') != std::string::npos && !HasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    }
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    if (c.address != nullptr) {
        Finished config = Run({"config", "--listen", c.address});
        ASSERT_EQ(config.status, 0) << config.standardError;
    }
    auto server = StartServing(port, c.shown);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath(), c.shown)))
        << server->StandardError();

    for (const std::string& host : c.served) {
        client::JobResult job =
            client::RunJob(host, port, {"BOND ALL\n"}, {"data_x\n"}, client::JobOptions());
        EXPECT_EQ(job.status, client::JobStatus::kSuccess) << host << ": " << job.detail;
        // Loopback connections come from 127.0.0.1 whatever 127.x.y.z they
        // went to; over IPv4 on a dual-stack socket too, they are shown as IPv4.
        const std::string shownPeer = host.find(':') == std::string::npos ? "127.0.0.1" : "[::1]";
        EXPECT_TRUE(server->WaitForError("quarnelle-server: " + shownPeer + ":"))
            << server->StandardError();
    }
    for (const std::string& host : c.unreachable) {
        platform::SocketHandle client = platform::ConnectTcp(host, port);
        EXPECT_EQ(client, platform::kInvalidSocket) << host;
        if (client != platform::kInvalidSocket) platform::CloseSocket(client);
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
    const std::string log = server->StandardError();
    std::size_t jobsDone = 0;
    for (std::size_t at = log.find(": job done;"); at != std::string::npos;
         at = log.find(": job done;", at + 1)) {
        ++jobsDone;
    }
    EXPECT_EQ(jobsDone, c.served.size()) << log;
}

// On Linux every 127.x.y.z address is this machine's, so a server on all of
// them answers 127.0.0.2 and one on 127.0.0.1 alone does not.
INSTANTIATE_TEST_SUITE_P(
    Headless, ListenAddressTest,
    ::testing::Values(
        // Nothing stored: this machine only.
        ListenCase{"Default", nullptr, "127.0.0.1 and ::1", {"127.0.0.1", "::1"}, {"127.0.0.2"}},
        ListenCase{
            "LoopbackStored", "loopback", "127.0.0.1 and ::1", {"::1", "127.0.0.1"}, {"127.0.0.2"}},
        ListenCase{"EveryIpv4Address", "0.0.0.0", "0.0.0.0", {"127.0.0.1", "127.0.0.2"}, {"::1"}},
        ListenCase{"Ipv4Loopback", "127.0.0.1", "127.0.0.1", {"127.0.0.1"}, {"127.0.0.2"}},
        ListenCase{"Ipv6Loopback", "::1", "::1", {"::1"}, {"127.0.0.1"}},
        ListenCase{"EveryAddressOfBothFamilies", "::", "::", {"127.0.0.1", "::1"}, {}}),
    [](const ::testing::TestParamInfo<ListenCase>& info) { return std::string(info.param.name); });

// The backlogs of the listening sockets on `port`, as ss(8) shows them (its
// Send-Q column for a listening socket); none when ss is missing.
std::vector<long> Backlogs(int port) {
    std::vector<long> backlogs;
    const std::string command = "ss -Hltn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    std::FILE* listing = ::popen(command.c_str(), "r");
    if (listing == nullptr) return backlogs;
    char line[512];
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        char state[32] = {};
        long queued = 0;
        long backlog = 0;
        if (std::sscanf(line, "%31s %ld %ld", state, &queued, &backlog) == 3) {
            backlogs.push_back(backlog);
        }
    }
    ::pclose(listing);
    return backlogs;
}

// Many clients that come at once wait their turn instead of being turned
// away: every listening socket asks for the system's largest backlog, which
// the system then holds to its own ceiling.
TEST_F(HeadlessTest, ListensWithTheSystemsLargestBacklog) {
    long ceiling = 0;
    std::istringstream(ReadBytes("/proc/sys/net/core/somaxconn")) >> ceiling;
    if (ceiling <= 0) GTEST_SKIP() << "no /proc/sys/net/core/somaxconn";
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())))
        << server->StandardError();
    const std::vector<long> backlogs = Backlogs(port);
    if (backlogs.empty()) GTEST_SKIP() << "ss(8) is missing";
    EXPECT_EQ(backlogs,
              std::vector<long>(HasIpv6Loopback() ? 2 : 1, std::min<long>(ceiling, SOMAXCONN)));
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

// On a dual-stack socket an IPv4 peer arrives as ::ffff:127.0.0.1; it must be
// matched, and named, as 127.0.0.1.
TEST_F(HeadlessTest, DualStackServerMatchesIpv4PeersAsIpv4) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    Finished config = Run({"config", "--listen", "::", "--allow", "127.0.0.1"});
    ASSERT_EQ(config.status, 0) << config.standardError;
    auto server = StartServing(port, "::", "127.0.0.1");
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath(), "::", "127.0.0.1")))
        << server->StandardError();

    ASSERT_NO_FATAL_FAILURE(ExpectRefused(*server, "::1", port));
    client::JobResult job = RunJob(port);
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
    EXPECT_TRUE(
        std::regex_search(server->StandardError(),
                          std::regex(" quarnelle-server: 127\\.0\\.0\\.1:[0-9]+: job done;")))
        << server->StandardError();
}

// The stored limit reaches the sessions: a client that says nothing is let go.
TEST_F(HeadlessTest, StoredIdleTimeoutEndsASilentSession) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    WriteBytes(SettingsFile("idle-timeout.txt"), "1");
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    // Far shorter than the default of two minutes, which would fail the receive.
    platform::SocketHandle client = Connect("127.0.0.1", port);
    ASSERT_NE(client, platform::kInvalidSocket);
    char byte;
    EXPECT_EQ(platform::ReceiveOnce(client, &byte, 1), 0) << "closed by the server";
    platform::CloseSocket(client);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

// The limit the config command stores is in seconds all the way to the
// session: a client that pauses a little less than it is served, one that
// pauses longer is let go.
TEST_F(HeadlessTest, StoredIdleTimeoutIsCountedInSeconds) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    Finished config = Run({"config", "--idle-timeout", "2"});
    ASSERT_EQ(config.status, 0) << config.standardError;
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())))
        << server->StandardError();

    const struct {
        const char* name;
        int pauseMilliseconds;
        const char* reply;
    } cases[] = {
        {"shorter pause", 300, "1"},
        {"longer pause", 5000, "<no reply>"},
    };
    for (const auto& c : cases) {
        TestClient client(port);
        ASSERT_TRUE(client.connected()) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMilliseconds));
        EXPECT_EQ(client.Request(kKeywordVersion), c.reply) << c.name;
        client.Send(kKeywordEnd);
        EXPECT_TRUE(client.SeesEnd()) << c.name;
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

// How many times `text` occurs in `output`.
int Count(const std::string& output, const std::string& text) {
    int count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// Two clients at once on a server of two sessions: both tools run side by
// side, each in its own private folder with its own log, as the stand-in's
// record of its runs shows.
TEST_F(HeadlessTest, StoredSessionsRunJobsSideBySideInFoldersOfTheirOwn) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    WriteBytes(SettingsFile("sessions.txt"), "2");
    auto server = StartServing(port, DefaultAddresses(), "", 2);
    ASSERT_TRUE(
        server->WaitForError(ListeningLine(port, StandInToolPath(), DefaultAddresses(), "", 2)))
        << server->StandardError();

    const std::string runs = root_.File("runs.txt");
    const std::string gate = root_.File("gate");
    client::JobResult jobs[2];
    std::thread clients[2];
    for (int i = 0; i < 2; ++i) {
        clients[i] = std::thread([&, i] {
            jobs[i] = RunJob(port, {"STANDIN RUNS " + runs + "\n", "STANDIN HOLD " + gate + "\n"});
        });
    }
    // Both runs are held until the test lets them go, so only a server that
    // runs them at once ever shows two begun, however slow the clients are.
    EXPECT_TRUE(Eventually([&] { return Count(ReadBytes(runs), "start ") == 2; }))
        << ReadBytes(runs);
    WriteBytes(gate, "");
    for (std::thread& client : clients) client.join();
    for (const client::JobResult& job : jobs) {
        EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
        EXPECT_FALSE(job.result.empty());
    }

    const std::string first = temp_ + "VELDAN_MOGUL_TEMP";
    const std::string second = first + "/2";
    std::istringstream record(ReadBytes(runs));
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << ReadBytes(runs);
    EXPECT_EQ(lines[0].rfind("start ", 0), 0u) << ReadBytes(runs);
    EXPECT_EQ(lines[1].rfind("start ", 0), 0u) << "the second began before the first ended\n"
                                               << ReadBytes(runs);
    std::vector<std::string> started{lines[0].substr(6), lines[1].substr(6)};
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{first, second}));
    for (const std::string& folder : {first, second}) {
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
            << folder;
        EXPECT_FALSE(ReadBytes(platform::JoinPath(folder, "TarnisLog.txt")).empty()) << folder;
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

// Folders another account made in the shared temporary folder, beside the
// work folder where the slots' folders once were: the server never looks at
// them, so start and reload serve, and every slot works inside the first.
TEST_F(HeadlessTest, SlotFoldersPlantedBesideTheWorkFolderAreIgnored) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    WriteBytes(SettingsFile("sessions.txt"), "3");
    std::vector<std::string> planted;
    for (const char* name : {"VELDAN_MOGUL_TEMP-2", "VELDAN_MOGUL_TEMP-3"}) {
        planted.push_back(temp_ + name);
        platform::CreateFolders(planted.back());
        std::filesystem::permissions(planted.back(), std::filesystem::perms::all);
        // Another account's, where the test may make it so (as root).
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(planted.back().c_str(), 65534, 65534), 0);
        }
    }
    auto server = StartServing(port, DefaultAddresses(), "", 3);
    const std::string listening = ListeningLine(port, StandInToolPath(), DefaultAddresses(), "", 3);
    ASSERT_TRUE(server->WaitForError(listening)) << server->StandardError();
    server->Signal(SIGHUP);
    ASSERT_TRUE(server->WaitForError(Line("SIGHUP: reading the settings again") + listening))
        << server->StandardError();

    client::JobResult jobs[3];
    std::thread clients[3];
    for (int i = 0; i < 3; ++i) {
        clients[i] = std::thread([&, i] { jobs[i] = RunJob(port, {"STANDIN FAULT sleep 1\n"}); });
    }
    for (std::thread& client : clients) client.join();
    for (const client::JobResult& job : jobs) {
        EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    }
    for (const std::string& folder : planted) {
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{}) << folder;
    }
    for (const char* slot : {"2", "3"}) {
        const std::string folder = platform::JoinPath(temp_ + "VELDAN_MOGUL_TEMP", slot);
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
            << folder;
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

// ---------------------------------------------------------------------------
// SIGHUP: the settings files again, and a restart.

class ReloadTest : public HeadlessTest {
  protected:
    void StartEnglishServer(int& port) {
        StoreSettings(StandInToolPath(), kLanguageEnglish, port);
        server_ = StartServing(port);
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
    int oldPort = FreePort();
    StartEnglishServer(oldPort);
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

struct ReloadLanguage {
    const char* name;
    const char* saved;  // after config --language
    int languageOffset;
};

void PrintTo(const ReloadLanguage& language, std::ostream* out) { *out << language.name; }

class FailedRestartTest : public ReloadTest,
                          public ::testing::WithParamInterface<ReloadLanguage> {};

// The reload takes the newly saved language first, so the failure speaks
// it. The run before the reload serves on, so the port it holds is never
// free for another program; the next reload moves once the new port is free.
TEST_P(FailedRestartTest, KeepsTheRunBeforeServingUntilAReloadSucceeds) {
    int oldPort = FreePort();
    StartEnglishServer(oldPort);
    const int newPort = FreePort();
    Finished config =
        Run({"config", "--language", GetParam().saved, "--port", std::to_string(newPort)});
    ASSERT_EQ(config.status, 0) << config.standardError;
    Squat(newPort);

    server_->Signal(SIGHUP);
    const std::string refused = TextLine(IDS_SERVER_NOT_LISTENING, GetParam().languageOffset) +
                                Line("cannot listen on " + DefaultAsked(newPort) +
                                     ": Address already in use (not by this server: see what "
                                     "listens there with ss -ltnp, or choose another port with "
                                     "config --port)") +
                                StillServingLine(oldPort);
    ASSERT_TRUE(server_->WaitForError(refused)) << server_->StandardError();
    EXPECT_EQ(RunJob(oldPort).status, client::JobStatus::kSuccess);

    EndSquat();
    server_->Signal(SIGHUP);
    ASSERT_TRUE(server_->WaitForError(ListeningLine(newPort, StandInToolPath())))
        << server_->StandardError();
    EXPECT_EQ(RunJob(newPort).status, client::JobStatus::kSuccess);
    EXPECT_FALSE(Listening(oldPort));
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, FailedRestartTest,
                         ::testing::Values(ReloadLanguage{"English", "en", kLanguageEnglish},
                                           ReloadLanguage{"Japanese", "ja", kLanguageJapanese}),
                         [](const ::testing::TestParamInfo<ReloadLanguage>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ReloadTest, SessionInProgressRunsToItsEnd) {
    int oldPort = FreePort();
    StartEnglishServer(oldPort);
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

// A new address on the same port that overlaps the old cannot be bound
// while the old socket listens, and letting the port go first would give
// another program the gap: the run before serves on until the port changes
// too. The move then says what is no longer served.
TEST_F(ReloadTest, TakesTheNewListenAddressAndAllowListWithANewPort) {
    int port = FreePort();
    StartEnglishServer(port);
    Finished config = Run({"config", "--listen", "0.0.0.0", "--allow", "10.0.0.0/8"});
    ASSERT_EQ(config.status, 0) << config.standardError;

    server_->Signal(SIGHUP);
    const std::string kept =
        TextLine(IDS_SERVER_NOT_LISTENING, kLanguageEnglish) +
        Line("cannot listen on 0.0.0.0:" + std::to_string(port) +
             ": Address already in use (this server listens on that port on " + DefaultAddresses() +
             " until the new socket does, and the two overlap: to move there on the same port, "
             "restart the server)") +
        StillServingLine(port);
    ASSERT_TRUE(server_->WaitForError(kept)) << server_->StandardError();
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);

    const int newPort = FreePort();
    SaveServerPort(newPort);
    server_->Signal(SIGHUP);
    std::string moved = ListeningLine(newPort, StandInToolPath(), "0.0.0.0", "10.0.0.0/8") +
                        NoLongerServedLine("127.0.0.1", port);
    if (HasIpv6Loopback()) moved += NoLongerServedLine("::1", port);
    ASSERT_TRUE(server_->WaitForError(moved)) << server_->StandardError();
    ASSERT_NO_FATAL_FAILURE(ExpectRefused(*server_, "127.0.0.1", newPort));
    EXPECT_FALSE(Listening(port));
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

// Opening the server to the network at a reload warns as a start does.
TEST_F(ReloadTest, WarnsWhenAReloadOpensTheServerToEveryone) {
    int port = FreePort();
    StartEnglishServer(port);
    const int newPort = FreePort();
    Finished config = Run({"config", "--listen", "0.0.0.0", "--port", std::to_string(newPort)});
    ASSERT_EQ(config.status, 0) << config.standardError;

    server_->Signal(SIGHUP);
    ASSERT_TRUE(server_->WaitForError(ListeningLine(newPort, StandInToolPath(), "0.0.0.0")))
        << server_->StandardError();
    ASSERT_TRUE(server_->WaitForError(WideOpenWarning("0.0.0.0"))) << server_->StandardError();
    EXPECT_EQ(RunJob(newPort).status, client::JobStatus::kSuccess);
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
    EXPECT_EQ(Count(server_->StandardError(), "warning: listening on"), 1)
        << "none at the start on loopback: " << server_->StandardError();
}

// Addresses that do not overlap take the same port side by side, so the
// server moves at once and the old address is let go. Should another
// program take it meanwhile, a move back names no culprit it did not check.
TEST_F(ReloadTest, MovesToAnotherAddressOnTheSamePortAndSaysWhatIsNoLongerServed) {
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    Finished config = Run({"config", "--listen", "127.0.0.1"});
    ASSERT_EQ(config.status, 0) << config.standardError;
    server_ = StartServing(port, "127.0.0.1");
    ASSERT_TRUE(server_->WaitForError(ListeningLine(port, StandInToolPath(), "127.0.0.1")))
        << server_->StandardError();

    config = Run({"config", "--listen", "127.0.0.2"});
    ASSERT_EQ(config.status, 0) << config.standardError;
    server_->Signal(SIGHUP);
    ASSERT_TRUE(server_->WaitForError(ListeningLine(port, StandInToolPath(), "127.0.0.2") +
                                      NoLongerServedLine("127.0.0.1", port)))
        << server_->StandardError();
    client::JobResult job =
        client::RunJob("127.0.0.2", port, {"BOND ALL\n"}, {"data_x\n"}, client::JobOptions());
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;

    // Another program takes the address the server left.
    platform::IpAddress loopback;
    platform::ParseIpAddress("127.0.0.1", loopback);
    platform::Socket other;
    ASSERT_TRUE(other.Open(loopback).ok());
    ASSERT_TRUE(other.Bind(loopback, port).ok());
    ASSERT_TRUE(other.Listen(1).ok());

    config = Run({"config", "--listen", "127.0.0.1"});
    ASSERT_EQ(config.status, 0) << config.standardError;
    server_->Signal(SIGHUP);
    const std::string refused =
        Line("cannot listen on 127.0.0.1:" + std::to_string(port) +
             ": Address already in use (not by this server: see what listens there with ss "
             "-ltnp, or choose another port with config --port)") +
        StillServingLine(port, "127.0.0.2");
    ASSERT_TRUE(server_->WaitForError(refused)) << server_->StandardError();
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

// Serving to everyone, or elsewhere, is not what the file asked for: the
// run before the reload serves on as it did until the file is mended.
TEST_F(ReloadTest, BadAllowListKeepsTheRunBeforeUntilMended) {
    int port = FreePort();
    StartEnglishServer(port);
    WriteBytes(SettingsFile("allow.txt"), "10.0.0.0/8,,::1");

    server_->Signal(SIGHUP);
    const std::string refused =
        Line(SettingsFile("allow.txt") + ": empty item in the list \"10.0.0.0/8,,::1\"") +
        StillServingLine(port);
    ASSERT_TRUE(server_->WaitForError(refused)) << server_->StandardError();
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);

    Finished config = Run({"config", "--allow", "127.0.0.1"});
    ASSERT_EQ(config.status, 0) << config.standardError;
    server_->Signal(SIGHUP);
    ASSERT_TRUE(server_->WaitForError(
        ListeningLine(port, StandInToolPath(), DefaultAddresses(), "127.0.0.1")))
        << server_->StandardError();
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

// Another account binds the port in a tight loop while the server reloads
// on it again and again: the listening socket is kept, so it never gets it.
TEST_F(ReloadTest, SamePortIsNeverFreeAcrossReloads) {
    int port = FreePort();
    StartEnglishServer(port);
    PortThief thief(port);
    // Trying already, so that no renewal can pass before it ever tried.
    ASSERT_TRUE(Eventually([&thief] { return thief.attempts() > 0; }));
    const std::string listening = ListeningLine(port, StandInToolPath());
    for (int reload = 1; reload <= 5; ++reload) {
        server_->Signal(SIGHUP);
        ASSERT_TRUE(Eventually([&] { return Count(server_->StandardError(), listening) > reload; }))
            << server_->StandardError();
        EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess) << "after reload " << reload;
    }
    EXPECT_EQ(thief.Finish(), 0);
    EXPECT_GT(thief.attempts(), 0);
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitForExit(), 0);
}

TEST_F(ReloadTest, ToolThatIsGoneAfterReloadIsReportedWhileTheServerMovesOn) {
    int port = FreePort();
    StartEnglishServer(port);
    WriteBytes(SettingsFile("Mogul.txt"), root_.File("gone/mogul"));

    server_->Signal(SIGHUP);
    const std::string reported = TextLine(IDS_NO_TOOL, kLanguageEnglish) +
                                 Line("tool " + root_.File("gone/mogul") + ": does not exist") +
                                 ToolHint() + ListeningLine(port, "not set");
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
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())));

    // Looked at once the tool's own code runs: before its exec the child
    // still has every signal blocked, as posix_spawn arranges.
    const std::string runs = root_.File("runs.txt");
    const std::string gate = root_.File("gate");
    client::JobResult job;
    std::thread slowClient([&] {
        job = RunJob(port, {"STANDIN RUNS " + runs + "\n", "STANDIN HOLD " + gate + "\n"});
    });
    const bool started = Eventually([&] { return !ReadBytes(runs).empty(); });
    const std::vector<pid_t> tools = ChildrenOf(server->Id());
    unsigned long long blocked = ~0ULL;
    unsigned long long ignored = ~0ULL;
    if (tools.size() == 1) {
        blocked = SignalMask(tools[0], "SigBlk:");
        ignored = SignalMask(tools[0], "SigIgn:");
    }
    WriteBytes(gate, "");
    slowClient.join();
    ASSERT_TRUE(started);
    ASSERT_EQ(tools.size(), 1u);
    unsigned long long controlSignals = 0;
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) controlSignals |= 1ULL << (number - 1);
    EXPECT_EQ(blocked & controlSignals, 0u);
    EXPECT_EQ(ignored & controlSignals, 0u);

    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

}  // namespace
}  // namespace quarnelle::testing
