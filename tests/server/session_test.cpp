#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/job_client.h"
#include "platform/files.h"
#include "protocol/frame.h"
#include "server/session_log.h"
#include "tests/support/server_fixture.h"

namespace quarnelle {
namespace {

using client::SplitLines;
using testing::AsWrittenInTextMode;
using testing::Data;
using testing::Event;
using testing::Execute;
using testing::ExecutionSeen;
using testing::Lines;
using testing::ListFolder;
using testing::ReadBytes;
using testing::TestClient;

// Adds log and folder checks to the unguarded server fixture, which every test here builds on.
class SessionTest : public testing::UnguardedServerTest {
  protected:
    // The log from "MOGUL_EXECUTE" on.
    std::string LogFromExecute() const {
        std::string log = Log();
        // If the execute entry is absent, the whole log is returned, so a failed comparison shows
        // everything that was logged.
        std::size_t start = log.find(AsWrittenInTextMode(Event(kLogExecute, kKeywordExecute)));
        return start == std::string::npos ? log : log.substr(start);
    }

    void ExpectOnlyTheLogLeft() const {
        // A finished session removes the job's other files, so the log file's name must be the
        // folder's only entry.
        EXPECT_EQ(ListFolder(workFolder_), Lines{CMogul::kLogFileName});
    }
};

TEST_F(SessionTest, TypicalExchangeRunsTheJobAndStreamsItsResult) {
    Lines instructions = {"STANDIN FAULT echo\n", "BOND ALL\n"};
    Lines cif = SplitLines(ReadBytes(testing::FixturePath("caffeine_cod2100202.cif")));

    TestClient client(port_);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.Request(kKeywordVersion), "1");
    ASSERT_TRUE(client.SendInstructions(instructions));
    ASSERT_TRUE(client.SendCif(cif));
    // Execute sends the execute keyword, then collects the reply, the result frames, whether an
    // end frame came and whether the server closed.
    ExecutionSeen seen = Execute(client);

    EXPECT_EQ(seen.reply, kReplySuccess);
    EXPECT_EQ(seen.Joined(), EchoOf(instructions, cif));
    for (const std::string& frame : seen.frames) EXPECT_EQ(frame.back(), '\n') << frame;
    EXPECT_TRUE(seen.endFrame);
    EXPECT_TRUE(seen.closed);

    auto heard = recorder_.Heard();
    ASSERT_EQ(heard.size(), 1u);
    // rfind at position 0 is a prefix test: the peer must be named by the loopback address
    // followed by its port.
    EXPECT_EQ(heard[0].first.rfind("127.0.0.1:", 0), 0u) << heard[0].first;
    EXPECT_EQ(heard[0].second, SessionOutcome::kJobDone);
    ExpectOnlyTheLogLeft();
}

TEST_F(SessionTest, LogOfANormalJobHoldsEveryEntryInOrder) {
    // The second instruction line has no line feed: the next entry follows it directly.
    Lines instructions = {"STANDIN FAULT line-length 3 5\n", "BOND ALL %d %s"};
    Lines cif = {"data_x\n", "_cell_length_a 5.1\n"};

    TestClient client(port_);
    ASSERT_EQ(client.Request(kKeywordVersion), "1");
    ASSERT_TRUE(client.SendInstructions(instructions));
    ASSERT_TRUE(client.SendCif(cif));
    ExecutionSeen seen = Execute(client);
    ASSERT_TRUE(seen.closed);
    ASSERT_EQ(seen.frames.size(), 2u);

    // Each entry starts with a two-character right-aligned code and a space. Result frames are
    // logged as received after their own code, and since each ends in a line feed, the next entry
    // starts a new line.
    std::string expected =
        " 1 MOGUL_VERSION\n"
        " 1 1\n"
        " 2 MOGUL_INS_START\n"
        " 3 STANDIN FAULT line-length 3 5\n"
        " 3 BOND ALL %d %s 4 MOGUL_INS_END\n"
        " 5 MOGUL_CIF_START\n"
        " 6 data_x\n"
        " 6 _cell_length_a 5.1\n"
        " 7 MOGUL_CIF_END\n"
        " 8 MOGUL_EXECUTE\n"
        "51 MOGUL_SUCCESS\n"
        "52 " +
        seen.frames[0] + "52 " + seen.frames[1] + "53 MOGUL_END\n";
    // The expected text is converted as a text-mode write would store it, which is how Log()
    // returns the file.
    EXPECT_EQ(Log(), AsWrittenInTextMode(expected));
}

TEST_F(SessionTest, FramesAreTakenAsWhateverOneReceiveDelivers) {
    // Two frames of exactly kFrameSize bytes: one with no terminator at all, one entirely of zero
    // bytes.
    std::string fullFrame(kFrameSize, 'x');
    std::string zeroFrame(kFrameSize, '\0');

    TestClient client(port_);
    ASSERT_TRUE(client.SendRaw(kKeywordVersion));  // the bare 13 bytes
    std::string reply;
    ASSERT_TRUE(client.Receive(&reply));
    EXPECT_EQ(reply, "1");
    // Outside both modes an empty text is dropped without a reply, so the
    // next reply belongs to the keyword after it.
    ASSERT_TRUE(client.SendRaw(zeroFrame));
    EXPECT_EQ(client.Request(kKeywordInsStart), kReplyOk);
    // In instruction mode both frames are kept: the full one as a data line of kFrameSize
    // characters, the zero one as an empty line. Each is acknowledged.
    ASSERT_TRUE(client.SendRaw(fullFrame));
    ASSERT_TRUE(client.Receive(&reply));
    EXPECT_EQ(reply, kReplyOk);
    ASSERT_TRUE(client.SendRaw(zeroFrame));
    ASSERT_TRUE(client.Receive(&reply));
    EXPECT_EQ(reply, kReplyOk);
    ASSERT_TRUE(client.SendRaw(kKeywordInsEnd));
    ASSERT_TRUE(client.Receive(&reply));
    EXPECT_EQ(reply, kReplyOk);
    ASSERT_TRUE(client.Send(kKeywordEnd));
    EXPECT_TRUE(client.SeesEnd());

    // The zero frame sent before any mode leaves no entry, while the one inside instruction mode
    // is logged as empty data.
    EXPECT_EQ(Log(),
              AsWrittenInTextMode(Event(1, "MOGUL_VERSION") + Event(1, "1") +
                                  Event(2, "MOGUL_INS_START") + Data(3, fullFrame) + Data(3, "") +
                                  Event(4, "MOGUL_INS_END") + Event(9, "MOGUL_END")));
    EXPECT_EQ(recorder_.Outcomes(), std::vector<SessionOutcome>{SessionOutcome::kEndedByClient});
}

// A job's size counts what its upload puts in the session log, so that
// neither empty lines nor requests repeated without end grow the log past
// the size limit: its entries stop where the job passes the limit.
TEST_F(SessionTest, SessionLogStopsGrowingWhereTheJobPassesItsSizeLimit) {
    {
        // The server reads this limit while running, so it is set under the fields' lock.
        auto lock = param_.LockFields();
        param_.largestJobMegabytes = 1;
    }
    // One megabyte, matching largestJobMegabytes = 1.
    const std::size_t limit = 1024 * 1024;
    std::string modeSwitch = kKeywordCifStart;
    // Padding the keyword with zero bytes to a whole frame makes each repeat arrive as a keyword
    // in its own frame.
    modeSwitch.resize(kFrameSize, '\0');
    struct {
        const char* name;
        std::string frame;
    } const cases[] = {
        {"EmptyLines", std::string(kFrameSize, '\0')},
        {"RepeatedModeSwitches", modeSwitch},
    };
    // Counts finished sessions, so each case waits for its own outcome before checking it.
    std::size_t sessions = 0;
    for (const auto& c : cases) {
        TestClient client(port_);
        ASSERT_EQ(client.Request(kKeywordCifStart), kReplyOk);
        // Just under the limit as the files count it, then many more of the
        // case's frames, sent without waiting for each reply.
        std::vector<std::string> frames(8000, std::string(kFrameSize, 'x'));
        frames.insert(frames.end(), 2000, c.frame);
        // The frames go out from another thread while this one reads replies. Sending everything
        // before reading could block both sides.
        std::thread sender([&client, &frames] {
            std::string chunk;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                chunk += frames[i];
                // Sends every 100 frames and once more for the rest: 10000 frames give 100 sends.
                if ((i + 1) % 100 == 0 || i + 1 == frames.size()) {
                    if (!client.SendRaw(chunk)) return;
                    chunk.clear();
                }
            }
        });
        std::size_t replies = 0;
        std::string reply;
        while (replies < frames.size() && client.Receive(&reply) && reply == kReplyOk) ++replies;
        sender.join();
        ASSERT_EQ(replies, frames.size()) << c.name;

        // The upload passed the limit, so the job is refused rather than run.
        EXPECT_EQ(Execute(client).reply, kReplyLaunchFailed) << c.name;
        ++sessions;
        // The outcome is recorded after the reply, so the test polls until this session's outcome
        // appears.
        ASSERT_TRUE(testing::Eventually([&] { return recorder_.Outcomes().size() == sessions; }));
        EXPECT_EQ(recorder_.Outcomes().back(), SessionOutcome::kJobTooLarge) << c.name;
        // The entries up to the one that passed the limit, then the
        // execution's two.
        EXPECT_LE(Log().size(), limit + kFrameSize + 64) << c.name;
    }
}

TEST_F(SessionTest, KeywordsActAsKeywordsInEveryModeAndInstructionsWinOverCif) {
    TestClient client(port_);
    ASSERT_EQ(client.Request(kKeywordInsStart), kReplyOk);
    ASSERT_EQ(client.Request("STANDIN FAULT echo\n"), kReplyOk);
    // The version keyword is answered inside instruction mode instead of being taken as a data
    // line.
    EXPECT_EQ(client.Request(kKeywordVersion), "1");
    ASSERT_EQ(client.Request(kKeywordCifStart), kReplyOk);
    // With both modes open, this line joins the instructions, as the echo below shows.
    ASSERT_EQ(client.Request("with both modes set\n"), kReplyOk);
    ASSERT_EQ(client.Request(kKeywordInsEnd), kReplyOk);
    // After MOGUL_INS_END only CIF mode is open, so this line goes to the molecule.
    ASSERT_EQ(client.Request("data_x\n"), kReplyOk);
    // Still in CIF mode: the keyword runs the job.
    ExecutionSeen seen = Execute(client);

    EXPECT_EQ(seen.reply, kReplySuccess);
    EXPECT_EQ(seen.Joined(),
              EchoOf({"STANDIN FAULT echo\n", "with both modes set\n"}, {"data_x\n"}));
    EXPECT_TRUE(seen.closed);
}

TEST_F(SessionTest, EndInsideAModeEndsTheSessionUnanswered) {
    TestClient client(port_);
    ASSERT_EQ(client.Request(kKeywordInsStart), kReplyOk);
    ASSERT_EQ(client.Request("BOND ALL\n"), kReplyOk);
    // No reply is read: the end keyword is never answered.
    ASSERT_TRUE(client.Send(kKeywordEnd));
    EXPECT_TRUE(client.SeesEnd());

    EXPECT_EQ(Log(), AsWrittenInTextMode(Event(2, "MOGUL_INS_START") + Data(3, "BOND ALL\n") +
                                         Event(9, "MOGUL_END")));
    ExpectOnlyTheLogLeft();
}

struct StreamCase {
    const char* name;
    const char* fault;
    std::vector<std::size_t> lineLengths;   // without their line feeds
    std::vector<std::size_t> frameLengths;  // as they travel
    // How long the client first waits, after each frame, for anything sent
    // before its acknowledgement; 0 for not at all.
    int quietMilliseconds = 0;
};

// gtest uses this to print a case by its name alone.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class ResultStream : public SessionTest, public ::testing::WithParamInterface<StreamCase> {};

// The pieces the job reads the result in: lines cut after 254 characters.
Lines PiecesOf(const std::string& result) {
    Lines pieces;
    for (const std::string& line : SplitLines(result)) {
        // Each line keeps its line feed before cutting. For example, a 600-character line is 601
        // bytes long, which gives pieces of 254, 254 and 93.
        for (std::size_t start = 0; start < line.size(); start += CMogul::kResultPieceLength) {
            pieces.push_back(line.substr(start, CMogul::kResultPieceLength));
        }
    }
    return pieces;
}

TEST_P(ResultStream, ArrivesWholeAndIsLoggedOncePerPiece) {
    const StreamCase& c = GetParam();
    TestClient client(port_);
    ASSERT_TRUE(client.SendInstructions({std::string(c.fault) + "\n"}));
    ASSERT_TRUE(client.SendCif({"data_x\n"}));
    ExecutionSeen seen = Execute(client, c.quietMilliseconds);

    EXPECT_EQ(seen.reply, kReplySuccess);
    // With the client waiting after each frame, the server must still send nothing before that
    // frame is acknowledged.
    EXPECT_EQ(seen.sentUnasked, 0);
    std::vector<std::size_t> frameLengths;
    for (const std::string& frame : seen.frames) frameLengths.push_back(frame.size());
    EXPECT_EQ(frameLengths, c.frameLengths);
    std::vector<std::size_t> lineLengths;
    for (const std::string& line : SplitLines(seen.Joined())) {
        // Every result line ends in a line feed, and its length is recorded without it.
        EXPECT_EQ(line.back(), '\n');
        lineLengths.push_back(line.size() - 1);
    }
    EXPECT_EQ(lineLengths, c.lineLengths);
    EXPECT_TRUE(seen.endFrame);
    EXPECT_TRUE(seen.closed);

    std::string expected = Event(8, "MOGUL_EXECUTE") + Event(51, "MOGUL_SUCCESS");
    // One log entry per piece the job read, whatever the frames were.
    for (const std::string& piece : PiecesOf(seen.Joined())) expected += Data(52, piece);
    expected += Event(53, "MOGUL_END");
    EXPECT_EQ(LogFromExecute(), AsWrittenInTextMode(expected));
}

// Frames never span two pieces, and here each piece travels in frames of at most 128 bytes. A
// 255-character line becomes pieces of 254 and 2 bytes, sent as 128, 126 and 2. In the last case,
// 200 characters plus the line feed go as 128 and 73.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultStream,
    ::testing::Values(
        StreamCase{"LinesAroundTheFrameSize",
                   "STANDIN FAULT line-length 127 128 129 254 255 600",
                   {127, 128, 129, 254, 255, 600},
                   {128, 128, 1, 128, 2, 128, 126, 1, 128, 126, 2, 128, 126, 128, 126, 93}},
        StreamCase{"EmptyResult", "STANDIN FAULT empty", {}, {}},
        // A server running one frame ahead ends with an
        // acknowledgement unread, and Windows answers that close
        // with a reset that can cost the client its MOGUL_END.
        StreamCase{
            "OneFrameAtATime", "STANDIN FAULT line-length 5 200", {5, 200}, {6, 128, 73}, 200}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

enum class Tool { kStandIn, kMissing, kEmptyPath };

struct FailureCase {
    const char* name;
    Tool tool;
    Lines instructions;
    Lines cif;
    const char* reply;
    SessionOutcome outcome;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class JobFailure : public SessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(JobFailure, IsReportedAndEndsTheSessionWithoutAwaitingAnAcknowledgement) {
    const FailureCase& c = GetParam();
    {
        // The owner may change the tool path while the server runs.
        auto lock = param_.LockFields();
        if (c.tool == Tool::kMissing) {
            // A path inside the work folder where no program exists.
            toolPath_ = platform::JoinPath(workFolder_, "no such tool.exe");
        } else if (c.tool == Tool::kEmptyPath) {
            toolPath_.clear();
        }
    }
    TestClient client(port_);
    // An empty list means that upload is never sent, so the job has nothing to run.
    if (!c.instructions.empty()) {
        ASSERT_TRUE(client.SendInstructions(c.instructions));
    }
    if (!c.cif.empty()) {
        ASSERT_TRUE(client.SendCif(c.cif));
    }
    // Execute acknowledges only a success; after a failure it just waits for the end.
    ExecutionSeen seen = Execute(client);

    EXPECT_EQ(seen.reply, c.reply);
    // A failed job streams no result frames.
    EXPECT_TRUE(seen.frames.empty());
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(LogFromExecute(),
              AsWrittenInTextMode(Event(8, "MOGUL_EXECUTE") + Event(-1, c.reply)));
    EXPECT_EQ(recorder_.Outcomes(), std::vector<SessionOutcome>{c.outcome});
    ExpectOnlyTheLogLeft();
}

INSTANTIATE_TEST_SUITE_P(Cases, JobFailure,
                         ::testing::Values(FailureCase{"ToolLeavesNoResult",
                                                       Tool::kStandIn,
                                                       {"STANDIN FAULT no-output\n"},
                                                       {"data_x\n"},
                                                       kReplyOutputFailed,
                                                       SessionOutcome::kNoOutput},
                                           FailureCase{"ToolPathNamesNoProgram",
                                                       Tool::kMissing,
                                                       {"BOND ALL\n"},
                                                       {"data_x\n"},
                                                       kReplyLaunchFailed,
                                                       SessionOutcome::kToolNotStarted},
                                           FailureCase{"EmptyToolPath",
                                                       Tool::kEmptyPath,
                                                       {"BOND ALL\n"},
                                                       {"data_x\n"},
                                                       kReplyLaunchFailed,
                                                       SessionOutcome::kToolNotStarted},
                                           FailureCase{"NoInstructionLines",
                                                       Tool::kStandIn,
                                                       {},
                                                       {"data_x\n"},
                                                       kReplyLaunchFailed,
                                                       SessionOutcome::kNothingToRun},
                                           FailureCase{"NoCifLines",
                                                       Tool::kStandIn,
                                                       {"BOND ALL\n"},
                                                       {},
                                                       kReplyLaunchFailed,
                                                       SessionOutcome::kNothingToRun}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // The case name becomes the test's name.
                             return std::string(info.param.name);
                         });

TEST_F(SessionTest, WithoutAWorkFolderTheSessionGoesOnUnlogged) {
    // A file stands where the folder's parent should be, so it cannot be made.
    std::string blocked = platform::JoinPath(workFolder_, "a file");
    // A plain file stands where the folder's parent should be, so creating the folder must fail.
    testing::WriteBytes(blocked, "");
    std::string missing = platform::JoinPath(blocked, "missing");
    {
        auto lock = param_.LockFields();
        workFolder_ = missing;
    }
    TestClient client(port_);
    EXPECT_EQ(client.Request(kKeywordVersion), "1");
    ASSERT_TRUE(client.SendInstructions({"BOND ALL\n"}));
    ASSERT_TRUE(client.SendCif({"data_x\n"}));
    ExecutionSeen seen = Execute(client);

    // Without a work folder, nothing can be written, so the job is refused, though earlier
    // requests were answered.
    EXPECT_EQ(seen.reply, kReplyLaunchFailed);
    EXPECT_TRUE(seen.closed);
    // The missing folder must not be created by any other route.
    EXPECT_FALSE(platform::PathExists(missing));
    EXPECT_EQ(recorder_.Outcomes(),
              std::vector<SessionOutcome>{SessionOutcome::kWorkFolderUnusable});
}

}  // namespace
}  // namespace quarnelle
