// quarnelle-submit against a real server on loopback, with the stand-in tool.
#include "client/submit_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/job_client.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "protocol/frame.h"
#include "tests/client/fake_server.h"
#include "tests/client/submit_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::AsWrittenInTextMode;
using testing::CommandRun;
using testing::FakeServer;
using testing::FixturePath;
using testing::ListFolder;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::Submit;
using testing::WriteBytes;

// Runs quarnelle-submit end to end against the fixture's real server on loopback, or against a
// FakeServer whose behaviour is set per test. Jobs give orders to the tool through "# STANDIN"
// lines in the CIF: FAULT chooses what the tool does, and RECORD names a folder where the tests
// later read back mogul.cif, mogul.ins and result.txt to compare with what the client delivered.
// Some tests call client::RunJob directly with a resultSink to watch each piece as it arrives.
// Others change toolPath_ under param_.LockFields() or restart the server, so they depend on the
// fixture's shared state.
class SubmitTest : public testing::ServerTest {
  protected:
    // Gives host and port as two separate options, the form most of these jobs use.
    std::vector<std::string> To(int port) {
        return {"--host", "127.0.0.1", "--port", std::to_string(port)};
    }

    // Arguments for a job with these files' contents, sent to `port`.
    std::vector<std::string> Job(int port, const std::string& instructions,
                                 const std::string& cif) {
        // Both input files keep the same names on every call, so each call overwrites what the
        // last job wrote.
        WriteBytes(files_.File("job.ins"), instructions);
        WriteBytes(files_.File("job.cif"), cif);
        std::vector<std::string> arguments = To(port);
        arguments.insert(arguments.end(), {files_.File("job.ins"), files_.File("job.cif")});
        return arguments;
    }

    ScratchFolder files_{"submit files"};
    ScratchFolder record_{"record"};
    ScratchFolder results_{"results"};
};

// Each fixture is prefixed with a RECORD line and a FAULT line-length line. The lengths asked for
// sit just below, at and above 128 and 255, and also include 600. The saved result must match the
// tool's result.txt byte for byte.
TEST_F(SubmitTest, FilesReachTheToolAndTheResultComesBackByteForByte) {
    const char* molecules[] = {"thpp_long_lines.cif", "caffeine_cod2100202_crlf.cif",
                               "paracetamol_methanol_cod7103910.cif"};
    for (const char* molecule : molecules) {
        // The '%' characters must arrive as they are. The last instruction has no line end, to
        // check that a final unterminated line is still sent.
        std::string instructions =
            "BOND ALL\nCONFIG OUTPUT ITEMS 100% mean %d\nCONFIG last line without line end";
        std::string cif = "# STANDIN RECORD " + record_.path() +
                          "\n# STANDIN FAULT line-length 127 128 129 254 255 600\n" +
                          ReadBytes(FixturePath(molecule));
        std::vector<std::string> arguments = Job(port_, instructions, cif);
        arguments.insert(arguments.end(), {"-o", files_.File("result.csv")});

        CommandRun run = Submit(arguments);
        ASSERT_EQ(run.status, client::kExitSuccess) << molecule << ": " << run.err;
        EXPECT_EQ(ReadBytes(files_.File("result.csv")), ReadBytes(record_.File("result.txt")))
            << molecule;
        // The whole CIF, the STANDIN header lines included, reaches the tool as text-mode writing
        // would store it, so CRLF fixtures are compared in that form.
        EXPECT_EQ(ReadBytes(record_.File("mogul.cif")), AsWrittenInTextMode(cif)) << molecule;
        std::string ins = ReadBytes(record_.File("mogul.ins"));
        std::string sent = AsWrittenInTextMode(instructions);
        // Only the tail of mogul.ins is compared with the sent instructions, and ASSERT_GE keeps
        // the substr start within the string.
        ASSERT_GE(ins.size(), sent.size());
        EXPECT_EQ(ins.substr(ins.size() - sent.size()), sent) << molecule;
    }
}

// The examples explain themselves in comment lines; the tool is not known to
// take them, so they never reach it. A '#' later in a line is the tool's.
TEST_F(SubmitTest, CommentLinesOfTheInstructionsStayWithTheUser) {
    // Four lines are dropped: "# what this job does", the indented "  \t# indented", and the final
    // "#" that has no line end. "ANGLE ALL # the tool's" is kept whole because its '#' is not the
    // first non-blank character.
    const std::string instructions =
        "# what this job does\nBOND ALL\n  \t# indented\nANGLE ALL # the tool's\n#";
    CommandRun run = Submit(Job(port_, instructions, "data_x\n# STANDIN FAULT echo\n"));
    ASSERT_EQ(run.status, client::kExitSuccess) << run.err;
    // With FAULT echo, the output repeats the instructions the tool received and the CIF, so the
    // expected echo lists only the two kept lines, each ending in "\n".
    EXPECT_EQ(run.out, EchoOf({"BOND ALL\n", "ANGLE ALL # the tool's\n"},
                              {"data_x\n", "# STANDIN FAULT echo\n"}));

    // A file that holds only comments leaves nothing to send, and it gives the same usage error as
    // an empty file.
    CommandRun onlyComments = Submit(Job(port_, "# nothing\n\t# to do\n", "data_x\n"));
    EXPECT_EQ(onlyComments.status, client::kExitUsage);
    EXPECT_NE(onlyComments.err.find("only comment and blank lines"), std::string::npos)
        << onlyComments.err;
}

TEST_F(SubmitTest, LargeResultArrivesWholeOnEitherOutput) {
    // Thousands of frames: a piece lost, doubled or moved on the way shows here.
    const std::string orders =
        "data_x\n# STANDIN RECORD " + record_.path() + "\n# STANDIN FAULT lines 3000\n";
    std::string result = results_.File("result.csv");
    const struct {
        const char* name;
        bool toFile;
    } cases[] = {{"standard output", false}, {"-o over an earlier result", true}};
    for (const auto& c : cases) {
        // The older contents are written again for each case, so the -o case shows that the file
        // is fully replaced.
        WriteBytes(result, "an earlier result\n");
        std::vector<std::string> arguments = Job(port_, "BOND ALL\n", orders);
        if (c.toFile) arguments.insert(arguments.end(), {"-o", result});

        CommandRun run = Submit(arguments);
        ASSERT_EQ(run.status, client::kExitSuccess) << c.name << ": " << run.err;
        std::string expected = ReadBytes(record_.File("result.txt"));
        ASSERT_EQ(client::SplitLines(expected).size(), 3001u);
        EXPECT_EQ(c.toFile ? ReadBytes(result) : run.out, expected) << c.name;
        if (c.toFile) {
            EXPECT_EQ(run.out, "") << c.name;
        }
        // The results folder must hold only result.csv afterwards, so no other file is left there
        // on success.
        EXPECT_EQ(ListFolder(results_.path()), std::vector<std::string>{"result.csv"}) << c.name;
    }
}

// The client's memory must not grow with the result: each frame goes to the
// sink as it arrives, and nothing is kept besides.
TEST_F(SubmitTest, SinkTakesEveryFrameAsItArrives) {
    const std::vector<std::string> cif = {"data_x\n", "# STANDIN RECORD " + record_.path() + "\n",
                                          "# STANDIN FAULT line-length 127 128 129 300\n"};
    client::JobOptions options;
    std::string joined;
    std::size_t longest = 0;
    options.resultSink = [&](const std::string& piece) {
        joined += piece;
        longest = std::max(longest, piece.size());
        return true;
    };
    client::JobResult job = client::RunJob("127.0.0.1", port_, {"BOND ALL\n"}, cif, options);
    ASSERT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    EXPECT_EQ(joined, ReadBytes(record_.File("result.txt")));
    // Every piece is no larger than kFrameSize. The empty job.result shows that once a sink is
    // set, the result is delivered only through it.
    EXPECT_LE(longest, kFrameSize);
    EXPECT_EQ(job.result, "");
}

// The sink returns false on the first piece, so the second piece and kReplyEnd are never
// delivered. The job ends as kResultNotWritten, not as a network failure.
TEST_F(SubmitTest, PieceTheSinkRefusesEndsTheConversationAtOnce) {
    FakeServer server(FakeServer::kScripted,
                      {kReplySuccess, "first piece\n", "second piece\n", kReplyEnd});
    client::JobOptions options;
    std::vector<std::string> pieces;
    options.resultSink = [&](const std::string& piece) {
        pieces.push_back(piece);
        return false;
    };
    client::JobResult job =
        client::RunJob("127.0.0.1", server.port(), {"BOND ALL\n"}, {"data_x\n"}, options);
    EXPECT_EQ(job.status, client::JobStatus::kResultNotWritten) << job.detail;
    EXPECT_EQ(pieces, std::vector<std::string>{"first piece\n"});
    // Only MOGUL_SUCCESS was acknowledged, not the refused piece.
    EXPECT_EQ(server.AcknowledgementsAfterExecute(), 1);
}

TEST_F(SubmitTest, ServerVersionOnly) {
    std::vector<std::string> arguments = To(port_);
    arguments.push_back("--server-version");
    CommandRun run = Submit(arguments);
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    // --server-version only asks for the version and prints the server's answer, "1", on a line of
    // its own.
    EXPECT_EQ(run.out, "1\n");
}

TEST_F(SubmitTest, LinesTheProtocolCannotCarryAreRefusedBeforeAnythingIsSent) {
    // The zero-byte case states its length, 18, so the literal is not cut at the '\0': "BOND
    // ALL\n" (9) plus "BOND 1" (6) plus the zero byte (1) plus " 2" (2). Its second line therefore
    // has no line end.
    const struct {
        const char* name;
        std::string instructions;
        std::string cif;
        std::string where;
    } cases[] = {
        {"zero byte", std::string("BOND ALL\nBOND 1\0 2\n", 18), "data_x\n", "job.ins, line 2"},
        {"keyword as last line", "BOND ALL\n", "data_x\nMOGUL_END", "job.cif, line 2"},
        {"keyword after a full frame", "BOND ALL\n" + std::string(128, 'x') + "MOGUL_EXECUTE",
         "data_x\n", "job.ins, line 2"},
    };
    // Nothing listens there: a refusal must come before any attempt to connect.
    int nowhere = testing::FreePort();
    // Every case points at a free port, so kExitUsage, together with the "file, line" location,
    // proves that the check came before any connection attempt.
    for (const auto& c : cases) {
        CommandRun run = Submit(Job(nowhere, c.instructions, c.cif));
        EXPECT_EQ(run.status, client::kExitUsage) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.where), std::string::npos) << c.name << ": " << run.err;
    }
}

// Each case sets its own tool path and CIF, while the default member initializers give the usual
// tool and "data_x\n". Each way a job can fail must give its own exit status and must leave the
// older result.csv unchanged, with no extra file beside it.
TEST_F(SubmitTest, EachFailureHasItsOwnExitStatusAndLeavesAnEarlierResultAlone) {
    FakeServer closing(FakeServer::kClosesAtOnce);
    FakeServer silent(FakeServer::kSilent);
    FakeServer nonsense(FakeServer::kScripted, {"MOGUL_WHATEVER"});
    FakeServer breaking(FakeServer::kScripted, {kReplySuccess, "BOND,1 2,1.372\n"});
    const struct {
        const char* name;
        int port;
        std::string instructions;
        int status;
        std::string tool = testing::StandInToolPath();
        std::string cif = "data_x\n";
    } cases[] = {
        {"no result file", port_, "BOND ALL\n", client::kExitOutputFailed,
         testing::StandInToolPath(), "data_x\n# STANDIN FAULT no-output\n"},
        {"empty instruction file", port_, "", client::kExitUsage},
        {"tool cannot start", port_, "BOND ALL\n", client::kExitLaunchFailed,
         work_.File("no such tool")},
        {"nobody listening", testing::FreePort(), "BOND ALL\n", client::kExitConnectFailed},
        {"server closes", closing.port(), "BOND ALL\n", client::kExitBroken},
        {"server silent", silent.port(), "BOND ALL\n", client::kExitTimedOut},
        {"nonsense after execute", nonsense.port(), "BOND ALL\n", client::kExitUnexpectedReply},
        {"result breaks off", breaking.port(), "BOND ALL\n", client::kExitBroken},
    };
    std::string result = results_.File("result.csv");
    for (const auto& c : cases) {
        {
            // The server reads toolPath_ while jobs run, so it is changed only while the fields
            // lock is held.
            auto lock = param_.LockFields();
            toolPath_ = c.tool;
        }
        WriteBytes(result, "an earlier result\n");
        std::vector<std::string> arguments = Job(c.port, c.instructions, c.cif);
        // A one-second reply timeout keeps the silent case short, and -o points at the file that
        // must survive.
        arguments.insert(arguments.end(),
                         {"--reply-timeout", "1", "--connect-timeout", "5", "-o", result});
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_FALSE(run.err.empty()) << c.name;
        EXPECT_EQ(ReadBytes(result), "an earlier result\n") << c.name;
        EXPECT_EQ(ListFolder(results_.path()), std::vector<std::string>{"result.csv"}) << c.name;
    }
}

TEST_F(SubmitTest, ResultThatCannotBeWrittenIsExitStatus9) {
    // The job asks for a three-line result, so there is something to write in every case.
    std::vector<std::string> job = Job(port_, "BOND ALL\n", "data_x\n# STANDIN FAULT lines 3\n");
    std::string refusing = files_.File("refusing stdout");
    WriteBytes(refusing, "");
    const struct {
        const char* name;
        // Standard output is a file opened read-only, so every write to it fails. An empty output
        // makes the expected message "cannot write " with nothing after it.
        std::string output;  // empty: standard output, which refuses every write
    } cases[] = {
        {"folder missing", platform::JoinPath(files_.File("no such folder"), "result.csv")},
        {"folder is a file", platform::JoinPath(files_.File("job.ins"), "result.csv")},
        {"RESULT is a folder", results_.path()},
        {"standard output", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = job;
        if (!c.output.empty()) arguments.insert(arguments.end(), {"-o", c.output});
        // Each run receives a newly opened read-only stream as its standard output, and Drain
        // closes it.
        CommandRun run = Submit(arguments, std::fopen(refusing.c_str(), "rb"));
        EXPECT_EQ(run.status, client::kExitCannotWrite) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("quarnelle-submit: cannot write " + c.output), std::string::npos)
            << c.name << ": " << run.err;
    }
    // A failed write must not create the result, any folder, or any other file in either scratch
    // folder.
    EXPECT_EQ(ListFolder(results_.path()), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(files_.path()),
              (std::vector<std::string>{"job.cif", "job.ins", "refusing stdout"}));
}

// A busy server refuses connections or drops them unanswered; one that has
// answered MOGUL_VERSION may be running the job, so from there on nothing is
// tried again, however the conversation ends. The servers that break off
// would serve a job sent again, so that one shows at once.
TEST_F(SubmitTest, WaitTriesAgainOnlyUntilTheServerHasAnswered) {
    // dropsTwice closes its first two connections and then serves the script, so --wait retries
    // until it succeeds after three connections and one job. The other servers have answered
    // before they fail, so each must get exactly one connection.
    const std::string row = FakeServer::kRow;
    FakeServer dropsTwice(
        {FakeServer::kClosesAtOnce, FakeServer::kClosesAtOnce, FakeServer::kScripted},
        {kReplySuccess, row, kReplyEnd});
    FakeServer closesAfterExecute({FakeServer::kScripted, FakeServer::kServed}, {});
    FakeServer breaksOff({FakeServer::kScripted, FakeServer::kServed}, {kReplySuccess, row});
    FakeServer silent({FakeServer::kSilent}, {});
    const struct {
        const char* name;
        FakeServer* server;  // none: nobody listens
        const char* wait;
        int status;
        int connections;
        int jobs;
    } cases[] = {
        {"dropped twice, then served", &dropsTwice, "60", client::kExitSuccess, 3, 1},
        {"closed after MOGUL_EXECUTE", &closesAfterExecute, "60", client::kExitBroken, 1, 1},
        {"result breaks off", &breaksOff, "60", client::kExitBroken, 1, 1},
        {"no version reply in time", &silent, "60", client::kExitTimedOut, 1, 0},
        {"nobody listening", nullptr, "1", client::kExitConnectFailed, 0, 0},
    };
    for (const auto& c : cases) {
        int port = c.server != nullptr ? c.server->port() : testing::FreePort();
        std::vector<std::string> arguments = Job(port, "BOND ALL\n", "data_x\n");
        arguments.insert(arguments.end(), {"--wait", c.wait, "--reply-timeout", "1"});
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        if (c.status == client::kExitSuccess) {
            EXPECT_EQ(run.out, row) << c.name;
        } else {
            EXPECT_NE(run.err.find("quarnelle-submit: "), std::string::npos) << c.name;
        }
        if (c.server != nullptr) {
            EXPECT_EQ(c.server->Connections(), c.connections) << c.name;
            EXPECT_EQ(c.server->Jobs(), c.jobs) << c.name;
        }
    }
}

TEST_F(SubmitTest, WaitOutlastsAServerThatIsNotUpYet) {
    // The server is stopped, and a thread starts it again on the same port_ after 300 ms. The
    // job's --wait 60 has to keep retrying through that gap.
    StopServer(param_, std::chrono::milliseconds(0));
    int started = 0;
    std::thread starter([this, &started] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        param_.port = port_;
        started = StartServer(param_);
    });
    std::string cif = "# STANDIN RECORD " + record_.path() + "\n" +
                      ReadBytes(FixturePath("caffeine_cod2100202.cif"));
    std::vector<std::string> job = Job(port_, "BOND ALL\n", cif);
    job.insert(job.end(), {"--wait", "60"});
    CommandRun run = Submit(job);
    // started is written by the thread, so it is read only after join.
    starter.join();
    ASSERT_EQ(started, kServerStarted);
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(run.out, ReadBytes(record_.File("result.txt")));
    EXPECT_EQ(ReadBytes(record_.File("mogul.cif")), testing::AsWrittenInTextMode(cif));
}

TEST_F(SubmitTest, BadArgumentsAreUsageErrors) {
    // Each list is wrong in one way: a port of zero or one that is not a number, an unknown
    // option, a single file, -o with no value, a negative timeout, a --wait of 0 or above 86400,
    // --wait with no value, or input files that do not exist.
    const std::vector<std::string> cases[] = {
        {"--port", "0", "a", "b"},
        {"--port", "http", "a", "b"},
        {"--frobnicate", "a", "b"},
        {"only-one-file"},
        {"a", "b", "-o"},
        {"--reply-timeout", "-3", "a", "b"},
        {"--wait", "0", "a", "b"},
        {"--wait", "86401", "a", "b"},
        {"--wait"},
        {"missing.ins", "missing.cif"},
    };
    for (const auto& arguments : cases) {
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, client::kExitUsage) << arguments[0];
        EXPECT_NE(run.err.find("quarnelle-submit: "), std::string::npos) << arguments[0];
    }
}

}  // namespace
}  // namespace quarnelle
