// quarnelle-submit's batch form: many CIFs, one instruction file, one result
// file per CIF, against a real server on loopback with the stand-in tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/job_client.h"
#include "client/submit_command.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "protocol/frame.h"
#include "protocol/frame_io.h"
#include "tests/client/fake_server.h"
#include "tests/client/submit_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::CommandRun;
using testing::FakeServer;
using testing::ListFolder;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::Submit;
using testing::WriteBytes;

constexpr char kPrefix[] = "quarnelle-submit: ";

// A peer that leaves every connection unanswered until `together` of them
// are open at once (the rest of `total`, for the last group), then plays a
// server's part on each in turn: the job succeeds with a one-line result. A
// client that runs fewer jobs side by side waits in vain for its first reply.
class GatheringServer {
  public:
    static constexpr char kRow[] = "BOND,1 2,1.372\n";

    GatheringServer(int together, int total) : together_(together), total_(total) {
        listening_ = platform::CreateStreamSocket();
        platform::BindAnyAddress(listening_, 0);
        platform::Listen(listening_, 16);
        port_ = platform::LocalPort(listening_);
        thread_ = std::thread([this] { Play(); });
    }
    ~GatheringServer() { Finish(); }
    int port() const { return port_; }

  private:
    // The socket is closed before the join, as Windows wakes the accept only then.
    void Finish() {
        if (!thread_.joinable()) return;
        platform::ShutdownBoth(listening_);
        platform::CloseSocket(listening_);
        thread_.join();
    }

    void Play() {
        for (int served = 0; served < total_;) {
            std::vector<platform::SocketHandle> group;
            const int size = std::min(together_, total_ - served);
            while (static_cast<int>(group.size()) < size) {
                platform::SocketHandle peer = platform::Accept(listening_);
                if (peer == platform::kInvalidSocket) break;
                group.push_back(peer);
            }
            for (platform::SocketHandle peer : group) {
                if (static_cast<int>(group.size()) == size) Serve(peer);
                platform::ShutdownBoth(peer);
                platform::CloseSocket(peer);
            }
            if (static_cast<int>(group.size()) < size) return;
            served += size;
        }
    }

    static void Serve(platform::SocketHandle peer) {
        Frame frame;
        std::string text;
        while (ReceiveFrame(peer, &frame) == Transfer::kDone &&
               (text = TextOfFrame(frame)) != kKeywordExecute) {
            SendFrame(peer, FrameOf(text == kKeywordVersion ? "1" : kReplyOk));
        }
        if (text != kKeywordExecute) return;
        for (const char* reply : {kReplySuccess, kRow}) {
            // Each is acknowledged before the next comes.
            if (SendFrame(peer, FrameOf(reply)) != Transfer::kDone ||
                ReceiveFrame(peer, &frame) != Transfer::kDone) {
                return;
            }
        }
        SendFrame(peer, FrameOf(kReplyEnd));
    }

    const int together_;
    const int total_;
    platform::SocketHandle listening_;
    int port_ = 0;
    std::thread thread_;
};

class SubmitBatchTest : public testing::ServerTest {
  protected:
    std::vector<std::string> To(int port) const {
        return {"--host", "127.0.0.1", "--port", std::to_string(port)};
    }

    // Writes `bytes` as `name` (which may lead through a folder of the
    // scratch files, made here) and returns the file's path.
    std::string Input(const std::string& name, const std::string& bytes) const {
        std::string path = files_.path();
        std::size_t start = 0;
        for (std::size_t slash; (slash = name.find('/', start)) != std::string::npos;
             start = slash + 1) {
            path = platform::JoinPath(path, name.substr(start, slash - start));
            platform::CreateFolders(path);
        }
        path = platform::JoinPath(path, name.substr(start));
        WriteBytes(path, bytes);
        return path;
    }

    // The arguments of a batch to `port`: the instruction file, the CIFs, then `more`.
    std::vector<std::string> Batch(int port, const std::string& instructions,
                                   const std::vector<std::string>& cifs,
                                   const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = To(port);
        arguments.push_back(instructions);
        arguments.insert(arguments.end(), cifs.begin(), cifs.end());
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // What a single run prints for its failure, without the program's name.
    static std::string ReasonOf(const CommandRun& single) {
        std::string reason = single.err;
        if (reason.rfind(kPrefix, 0) == 0) reason.erase(0, std::strlen(kPrefix));
        return reason;
    }

    ScratchFolder files_{"batch files"};
    ScratchFolder results_{"batch results"};
};

// One CIF makes the tool leave no result, another's result file cannot be
// made (a folder stands where it goes). Either failure must leave the other
// jobs' results whole, and the exit status must be that of the first failed
// CIF on the command line, whichever failed first in time: the cannot-write
// failure comes at once, the tool's only after it ran.
TEST_F(SubmitBatchTest, FailuresAreListedInCommandLineOrderAndTheOthersResultsArrive) {
    const std::string instructionText = "BOND ALL\nCONFIG OUTPUT FORMAT CSV\n";
    const std::string instructions = Input("job.ins", instructionText);
    const std::string cifA = "data_a\n_cell_length_a 5.1\n# STANDIN FAULT echo\n";
    const std::string cifC = "data_c\n_cell_length_a 7.3\n# STANDIN FAULT echo\n";
    const std::string a = Input("a.cif", cifA);
    const std::string b = Input("b.cif", "data_b\n# STANDIN FAULT no-output\n");
    const std::string c = Input("c.cif", cifC);
    const std::string d = Input("d.cif", "data_d\n");

    const struct {
        const char* name;
        std::vector<std::string> cifs;
        const char* jobs;
        int status;
    } cases[] = {
        {"one at a time", {a, b, c, d}, "1", client::kExitOutputFailed},
        {"side by side, the quicker failure last", {a, b, c, d}, "4", client::kExitOutputFailed},
        {"side by side, the quicker failure first", {a, d, c, b}, "4", client::kExitCannotWrite},
    };
    // The reasons single runs of the failing CIFs give.
    CommandRun singleB = Submit(Batch(port_, instructions, {b}, {}));
    ASSERT_EQ(singleB.status, client::kExitOutputFailed) << singleB.err;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& row = cases[i];
        const std::string out = results_.File("run " + std::to_string(i));
        const std::string blocked = platform::JoinPath(out, "d.csv");
        ASSERT_TRUE(platform::CreateFolders(blocked));
        CommandRun singleD = Submit(Batch(port_, instructions, {d}, {"-o", blocked}));
        ASSERT_EQ(singleD.status, client::kExitCannotWrite) << singleD.err;

        CommandRun run =
            Submit(Batch(port_, instructions, row.cifs, {"--out-dir", out, "-j", row.jobs}));
        EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
        std::string expected;
        for (const std::string& cif : row.cifs) {
            if (cif == b) expected += b + ": " + ReasonOf(singleB);
            if (cif == d) expected += d + ": " + ReasonOf(singleD);
        }
        EXPECT_EQ(run.err, expected) << row.name;
        EXPECT_EQ(run.out, "") << row.name;

        // No temporary file stays, and no result for a failed job.
        EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"a.csv", "c.csv", "d.csv"}))
            << row.name;
        EXPECT_EQ(ListFolder(blocked), std::vector<std::string>{}) << row.name;
        const testing::Lines sent = client::SplitLines(instructionText);
        EXPECT_EQ(ReadBytes(platform::JoinPath(out, "a.csv")),
                  EchoOf(sent, client::SplitLines(cifA)))
            << row.name;
        EXPECT_EQ(ReadBytes(platform::JoinPath(out, "c.csv")),
                  EchoOf(sent, client::SplitLines(cifC)))
            << row.name;
    }
}

TEST_F(SubmitBatchTest, ResultsAreNamedAfterTheCifsAndTheOutputFormat) {
    const struct {
        const char* name;
        std::string instructions;
        std::vector<std::string> cifs;
        std::vector<std::string> results;
    } cases[] = {
        {"CSV asked for", "CONFIG OUTPUT FORMAT CSV\n", {"caffeine.cif"}, {"caffeine.csv"}},
        {"keywords in any case and spacing",
         "BOND ALL\nconfig \t OUTPUT   format\tCsv \r\n",
         {"a.b.cif", "plain", "in/sub.cif"},
         {"a.b.csv", "plain.csv", "sub.csv"}},
        {"no output format", "BOND ALL\n", {"x.cif", "y.cif"}, {"x.txt", "y.txt"}},
        {"CSV in another setting", "CONFIG OUTPUT ITEMS CSV\n", {"x.cif"}, {"x.txt"}},
        {"the last format counts",
         "CONFIG OUTPUT FORMAT CSV\nCONFIG OUTPUT FORMAT TEXT\n",
         {"x.cif"},
         {"x.txt"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::vector<std::string> cifs;
        for (const std::string& name : c.cifs) {
            cifs.push_back(Input("row " + std::to_string(i) + "/" + name, "data_x\n"));
        }
        // A folder that is not there yet, two levels deep: it is made.
        const std::string out =
            platform::JoinPath(results_.File("row " + std::to_string(i)), "results");
        CommandRun run = Submit(
            Batch(port_, Input("job.ins", c.instructions), cifs, {"--out-dir", out, "-j", "2"}));
        EXPECT_EQ(run.status, client::kExitSuccess) << c.name << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(ListFolder(out), c.results) << c.name;
    }
}

// Nothing listens on the port: a batch that got as far as running a job
// would end with "no connection" instead of the refusal.
TEST_F(SubmitBatchTest, BadBatchesAreRefusedBeforeAnythingRuns) {
    const std::string ins = Input("job.ins", "BOND ALL\n");
    const std::string a = Input("a.cif", "data_a\n");
    const std::string b = Input("b.cif", "data_b\n");
    const std::string otherA = Input("other/a.cif", "data_a\n");
    const std::string upperA = Input("upper/A.cif", "data_a\n");
    const std::string bad = Input("bad.cif", "data_x\nMOGUL_END");
    const std::string folder = files_.File("folder.cif");
    platform::CreateFolders(folder);
    const std::string missing = files_.File("missing.cif");
    const std::string file = Input("a file", "");
    const std::string out = results_.File("not made");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> mentions;
    } cases[] = {
        {"same name in two folders", {ins, a, b, otherA, "--out-dir", out}, 2, {a, otherA}},
        {"same name but for case", {ins, a, upperA, "--out-dir", out}, 2, {a, upperA}},
        {"same CIF twice", {ins, a, b, a, "--out-dir", out}, 2, {a + " and " + a}},
        {"a line that cannot travel", {ins, a, bad, "--out-dir", out}, 2, {bad + ", line 2"}},
        {"a folder for a CIF",
         {ins, a, folder, "--out-dir", out},
         2,
         {folder + ": it is a folder"}},
        {"a folder for the one CIF", {ins, folder}, 2, {folder + ": it is a folder"}},
        {"a missing CIF", {ins, a, missing, "--out-dir", out}, 2, {missing}},
        {"output folder is a file", {ins, a, b, "--out-dir", file}, 9, {file}},
        {"several CIFs without --out-dir", {ins, a, b}, 2, {"--out-dir"}},
        {"-o beside --out-dir", {ins, a, "--out-dir", out, "-o", file}, 2, {"-o"}},
        {"-j without --out-dir", {ins, a, "-j", "2"}, 2, {"-j"}},
        {"-j 0", {ins, a, b, "--out-dir", out, "-j", "0"}, 2, {"-j"}},
        {"--jobs 65", {ins, a, b, "--out-dir", out, "--jobs", "65"}, 2, {"--jobs"}},
        {"--out-dir without a CIF", {ins, "--out-dir", out}, 2, {"CIF"}},
        {"--out-dir with --server-version",
         {"--server-version", "--out-dir", out},
         2,
         {"--out-dir"}},
    };
    int nowhere = testing::FreePort();
    for (const auto& c : cases) {
        CommandRun run = Submit(
            Batch(nowhere, c.arguments.front(), {c.arguments.begin() + 1, c.arguments.end()}, {}));
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.rfind(kPrefix, 0), 0u) << c.name << ": " << run.err;
        for (const std::string& mention : c.mentions) {
            EXPECT_NE(run.err.find(mention), std::string::npos) << c.name << ": " << run.err;
        }
        EXPECT_FALSE(platform::PathExists(out)) << c.name;
    }
    EXPECT_EQ(ReadBytes(file), "");
}

// With --wait a job is tried again only until the server has answered:
// from there on the server may have run it, and no job may run twice, on
// that server or another; nor is a server that answered unreachable. Each
// server would serve a job sent again, so that one shows at once; with two,
// both play the same part, whichever takes the job.
TEST_F(SubmitBatchTest, WaitNeverSendsAJobAgainOnceTheServerHasAnswered) {
    const std::string instructions = Input("job.ins", "BOND ALL\n");
    const std::string cif = Input("a.cif", "data_a\n");
    const struct {
        const char* name;
        std::vector<std::string> afterExecute;
    } cases[] = {
        {"closed after MOGUL_EXECUTE", {}},
        {"result breaks off", {kReplySuccess, FakeServer::kRow}},
    };
    for (const auto& c : cases) {
        for (const bool two : {false, true}) {
            const std::string name = std::string(c.name) + (two ? ", two servers" : "");
            FakeServer first({FakeServer::kScripted, FakeServer::kServed}, c.afterExecute);
            FakeServer second({FakeServer::kScripted, FakeServer::kServed}, c.afterExecute);
            std::string hosts = "127.0.0.1:" + std::to_string(first.port());
            if (two) hosts += ",127.0.0.1:" + std::to_string(second.port());
            const std::string out = results_.File(name);
            CommandRun run = Submit({"--host", hosts, instructions, cif, "--out-dir", out, "--wait",
                                     "60", "--reply-timeout", "1"});
            EXPECT_EQ(run.status, client::kExitBroken) << name << ": " << run.err;
            EXPECT_EQ(first.Jobs() + second.Jobs(), 1) << name << ": " << run.err;
            EXPECT_EQ(run.err.find("cannot be reached"), std::string::npos)
                << name << ": " << run.err;
            EXPECT_EQ(ListFolder(out), std::vector<std::string>{}) << name;
        }
    }
}

TEST_F(SubmitBatchTest, UpToNJobsHaveAConnectionEachAtOnce) {
    const struct {
        int jobs;
        int cifs;
    } cases[] = {{3, 5}, {2, 2}};
    for (const auto& c : cases) {
        GatheringServer server(c.jobs, c.cifs);
        std::vector<std::string> cifs;
        std::vector<std::string> results;
        for (int i = 0; i < c.cifs; ++i) {
            std::string name = "j" + std::to_string(c.jobs) + "-" + std::to_string(i);
            cifs.push_back(Input(name + ".cif", "data_x\n"));
            results.push_back(name + ".txt");
        }
        const std::string out = results_.File("jobs " + std::to_string(c.jobs));
        CommandRun run = Submit(
            Batch(server.port(), Input("job.ins", "BOND ALL\n"), cifs,
                  {"--out-dir", out, "-j", std::to_string(c.jobs), "--reply-timeout", "10"}));
        EXPECT_EQ(run.status, client::kExitSuccess) << c.jobs << ": " << run.err;
        EXPECT_EQ(ListFolder(out), results) << c.jobs;
        for (const std::string& result : results) {
            EXPECT_EQ(ReadBytes(platform::JoinPath(out, result)), GatheringServer::kRow)
                << c.jobs << ": " << result;
        }
    }
}

TEST_F(SubmitBatchTest, ResultThatIsAnInputIsRefusedAndExistingOnesMayBeKept) {
    const std::string folder = files_.File("inputs");
    platform::CreateFolders(folder);
    // The instruction file sits where a.txt's result would go.
    const std::string ins = Input("inputs/a.txt", "BOND ALL\n");
    const std::string a = Input("a.cif", "data_a\n");
    CommandRun clash = Submit(Batch(port_, ins, {a}, {"--out-dir", folder}));
    EXPECT_EQ(clash.status, client::kExitUsage) << clash.err;
    EXPECT_NE(clash.err.find("would replace the input file " + ins), std::string::npos)
        << clash.err;
    EXPECT_EQ(ReadBytes(ins), "BOND ALL\n");

    const std::string out = results_.File("kept");
    platform::CreateFolders(out);
    WriteBytes(platform::JoinPath(out, "a.txt"), "an earlier result\n");
    const std::string instructions = Input("job.ins", "BOND ALL\n");
    const std::string b = Input("b.cif", "data_b\n");
    CommandRun run =
        Submit(Batch(port_, instructions, {a, b}, {"--out-dir", out, "--skip-existing"}));
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(ReadBytes(platform::JoinPath(out, "a.txt")), "an earlier result\n");
    EXPECT_NE(ReadBytes(platform::JoinPath(out, "b.txt")), "");
    // Only b's job reached the server. The client may be done with its
    // result a moment before the server has told its observer; a session
    // ends only once it has.
    EXPECT_TRUE(testing::Eventually([this] { return SessionsInProgress(param_) == 0; }));
    EXPECT_EQ(recorder_.Heard().size(), 1u);

    CommandRun replaced = Submit(Batch(port_, instructions, {a, b}, {"--out-dir", out}));
    EXPECT_EQ(replaced.status, client::kExitSuccess) << replaced.err;
    EXPECT_NE(ReadBytes(platform::JoinPath(out, "a.txt")), "an earlier result\n");
}

// Three servers, one of which nobody runs: every CIF is done exactly once,
// on the two that run, and the one down is reported once.
TEST_F(SubmitBatchTest, BatchSpreadsOverSeveralServersAndAvoidsOneThatIsDown) {
    constexpr int kCifs = 8;
    // A fake server ends a job in no time, so one whose workers started first
    // could take every CIF. Each holds its first job until the other has one:
    // a client that spreads the batch gets past that, one that does not stalls
    // until the hold gives up and the counts below fail.
    std::atomic<int> firstTook{0};
    std::atomic<int> secondTook{0};
    auto holdFirstJobUntil = [](std::atomic<int>& own, const std::atomic<int>& other) {
        return [&own, &other] {
            if (own++ == 0) testing::Eventually([&other] { return other > 0; });
        };
    };
    FakeServer first(std::vector<FakeServer::Part>(kCifs, FakeServer::kServed), {},
                     holdFirstJobUntil(firstTook, secondTook));
    FakeServer second(std::vector<FakeServer::Part>(kCifs, FakeServer::kServed), {},
                      holdFirstJobUntil(secondTook, firstTook));
    const std::string down = "127.0.0.1:" + std::to_string(testing::FreePort());
    std::vector<std::string> cifs;
    for (int i = 0; i < kCifs; ++i) {
        cifs.push_back(Input("many/" + std::to_string(i) + ".cif", "data_x\n"));
    }
    const std::string out = results_.File("spread");
    std::vector<std::string> arguments = {
        "--host", down + "/2," + "127.0.0.1:" + std::to_string(first.port()), "--host",
        "127.0.0.1:" + std::to_string(second.port()) + "/2", Input("job.ins", "BOND ALL\n")};
    arguments.insert(arguments.end(), cifs.begin(), cifs.end());
    arguments.insert(arguments.end(), {"--out-dir", out, "-j", "1"});
    CommandRun run = Submit(arguments);
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(ListFolder(out).size(), static_cast<std::size_t>(kCifs)) << run.err;
    EXPECT_EQ(first.Jobs() + second.Jobs(), kCifs);
    EXPECT_GT(first.Jobs(), 0);
    EXPECT_GT(second.Jobs(), 0);
    std::size_t reported = 0;
    for (std::size_t at = 0;
         (at = run.err.find(down + " cannot be reached", at)) != std::string::npos; ++at) {
        ++reported;
    }
    EXPECT_EQ(reported, 1u) << run.err;
    // Each result says where it was made.
    for (int i = 0; i < kCifs; ++i) {
        EXPECT_NE(run.err.find(std::to_string(i) + ".txt: done on 127.0.0.1:"), std::string::npos)
            << run.err;
    }
}

// A server restarted mid-batch refuses connections for a while; a batch
// waits for it by default instead of failing every job left.
TEST_F(SubmitBatchTest, BatchWaitsForAServerThatRestarts) {
    StopServer(param_, std::chrono::milliseconds(0));
    int started = 0;
    std::thread starter([this, &started] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        param_.port = port_;
        started = StartServer(param_);
    });
    const std::string out = results_.File("restart");
    CommandRun run =
        Submit(Batch(port_, Input("job.ins", "BOND ALL\n"),
                     {Input("a.cif", "data_a\n"), Input("b.cif", "data_b\n")}, {"--out-dir", out}));
    starter.join();
    ASSERT_EQ(started, kServerStarted);
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"a.txt", "b.txt"}));

    // --wait 0 turns it off.
    const int nowhere = testing::FreePort();
    CommandRun off =
        Submit(Batch(nowhere, Input("job.ins", "BOND ALL\n"), {Input("a.cif", "data_a\n")},
                     {"--out-dir", results_.File("off"), "--wait", "0"}));
    EXPECT_EQ(off.status, client::kExitConnectFailed) << off.err;
    EXPECT_EQ(off.err.find("waited"), std::string::npos) << off.err;
}

// With more jobs at once than the server has sessions, the others wait in
// its queue for longer than --reply-timeout, and still succeed; a
// --queue-timeout shorter than that wait ends them.
TEST_F(SubmitBatchTest, QueuedJobsWaitForAFreeSession) {
    const std::string instructions = Input("job.ins", "BOND ALL\n");
    std::vector<std::string> cifs = {Input("a.cif", "data_a\n# STANDIN FAULT sleep 2\n"),
                                     Input("b.cif", "data_b\n# STANDIN FAULT sleep 2\n")};
    const struct {
        const char* name;
        std::vector<std::string> more;
        int status;
        std::size_t results;
    } cases[] = {
        {"no queue limit", {}, client::kExitSuccess, 2},
        {"queue limit", {"--queue-timeout", "1"}, client::kExitTimedOut, 1},
    };
    for (const auto& c : cases) {
        const std::string out = results_.File(c.name);
        std::vector<std::string> more = {
            "--out-dir", out, "-j", "2", "--reply-timeout", "1", "--execute-timeout", "10"};
        more.insert(more.end(), c.more.begin(), c.more.end());
        CommandRun run = Submit(Batch(port_, instructions, cifs, more));
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(ListFolder(out).size(), c.results) << c.name << ": " << run.err;
    }
}

}  // namespace
}  // namespace quarnelle
