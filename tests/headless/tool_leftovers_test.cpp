// quarnelle-server and what its tool leaves: helpers in the tool's process
// group and helpers that left it (a new session, a double fork) end with
// the job, however it ends.
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/headless/headless_fixture.h"

namespace quarnelle::testing {
namespace {

enum class Ending { kItself, kTimeLimit, kStop, kStopAtOnce };

struct LeftoverCase {
    const char* name;
    Ending ending;
    const char* fault;  // empty: none
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

class ServerToolLeftovers : public HeadlessTest,
                            public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(ServerToolLeftovers, NoProcessOfTheJobSurvivesIt) {
    const LeftoverCase& c = GetParam();
    int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    // Long enough for the stand-in to leave its helpers first.
    if (c.ending == Ending::kTimeLimit) WriteBytes(SettingsFile("tool-timeout.txt"), "3");
    if (c.ending == Ending::kStop) WriteBytes(SettingsFile("stop-timeout.txt"), "1");
    auto server = StartServing(port);
    ASSERT_TRUE(server->WaitForError(ListeningLine(port, StandInToolPath())))
        << server->StandardError();

    std::vector<std::string> lines;
    std::vector<std::string> idFiles;
    for (const char* kind : {"child", "grandchild", "setsid", "double-fork"}) {
        idFiles.push_back(root_.File(std::string("helper ") + kind + ".txt"));
        lines.push_back(std::string("STANDIN LEAVE ") + kind + " " + idFiles.back() + "\n");
    }
    if (*c.fault != '\0') lines.push_back(std::string("STANDIN FAULT ") + c.fault + "\n");
    client::JobResult job;
    std::thread client([&] { job = RunJob(port, lines); });

    if (c.ending == Ending::kStop || c.ending == Ending::kStopAtOnce) {
        // The stand-in goes on to hang once its last helper has named itself.
        ASSERT_TRUE(Eventually([&] { return platform::PathExists(idFiles.back()); }));
        server->Signal(SIGTERM);
        if (c.ending == Ending::kStopAtOnce) {
            ASSERT_TRUE(server->WaitForError("send the signal again to end at once\n"));
            server->Signal(SIGINT);
        }
        EXPECT_EQ(server->WaitForExit(), 0) << server->StandardError();
    }
    client.join();
    // The server ends what the tool left before it answers, and before it exits.
    for (const std::string& idFile : idFiles) {
        const std::string id = ReadBytes(idFile);
        ASSERT_FALSE(id.empty()) << idFile;
        EXPECT_TRUE(ProcessHasEnded(std::stol(id)))
            << idFile << ": helper " << id << " outlived its job";
    }
    if (c.ending == Ending::kItself) {
        EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    } else {
        EXPECT_NE(job.status, client::JobStatus::kSuccess) << job.detail;
    }
    if (server->Running()) {
        server->Signal(SIGTERM);
        EXPECT_EQ(server->WaitForExit(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, ServerToolLeftovers,
                         ::testing::Values(LeftoverCase{"NormalEnd", Ending::kItself, ""},
                                           LeftoverCase{"TimeLimit", Ending::kTimeLimit, "hang"},
                                           LeftoverCase{"Stop", Ending::kStop, "hang"},
                                           LeftoverCase{"StopAtOnce", Ending::kStopAtOnce, "hang"}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quarnelle::testing
