// Clients that leave at every step of the exchange, some in the middle of a
// frame: the session ends as the protocol says, and the next client is served
// normally with a clean work folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reliability/reliability_fixture.h"

namespace quarnelle {
namespace {

using testing::AsWrittenInTextMode;
using testing::Data;
using testing::Event;
using testing::Lines;
using testing::TestClient;

enum class Step {
    kBeforeTheVersion,
    kAfterTheVersion,
    kInsideInstructions,
    kInsideCif,
    kBeforeExecute,
    kRightAfterExecute,
    kBeforeAcknowledgingSuccess,
    kBetweenAcknowledgements,
    kBeforeReadingTheEnd,
    kPartWayThroughAKeyword,
    kPartWayThroughADataLine,
    kPartWayThroughAnAcknowledgement,
};

// The job's one instruction line: a result of a header and five rows.
const std::string kFiveRows = "STANDIN FAULT lines 5\n";
const Lines kCif = {"data_leaving\n"};

struct LeaveCase {
    const char* name;
    Step step;
    std::string logEnd;  // the last entries of the abandoned session's log
    SessionOutcome outcome;
    bool wholeLog = false;  // logEnd is all there is
    std::string instruction = kFiveRows;
};

void PrintTo(const LeaveCase& c, std::ostream* out) { *out << c.name; }

class ClientLeaves : public testing::ReliabilityTest,
                     public ::testing::WithParamInterface<LeaveCase> {
  protected:
    // Plays the exchange up to `step`, then leaves with the connection
    // closed by the destructor.
    void PlayUpTo(Step step, const std::string& instruction) {
        TestClient client(port_);
        ASSERT_TRUE(client.connected());
        if (step == Step::kBeforeTheVersion) return;
        if (step == Step::kPartWayThroughAKeyword) {
            ASSERT_TRUE(client.SendRaw(std::string(kKeywordVersion).substr(0, 9)));
            return;
        }
        ASSERT_EQ(client.Request(kKeywordVersion), "1");
        if (step == Step::kAfterTheVersion) return;

        ASSERT_EQ(client.Request(kKeywordInsStart), kReplyOk);
        ASSERT_EQ(client.Request(instruction), kReplyOk);
        if (step == Step::kInsideInstructions) return;
        if (step == Step::kPartWayThroughADataLine) {
            ASSERT_TRUE(client.SendRaw("BOND "));
            return;
        }
        ASSERT_EQ(client.Request(kKeywordInsEnd), kReplyOk);
        ASSERT_EQ(client.Request(kKeywordCifStart), kReplyOk);
        ASSERT_EQ(client.Request(kCif[0]), kReplyOk);
        if (step == Step::kInsideCif) return;
        ASSERT_EQ(client.Request(kKeywordCifEnd), kReplyOk);
        if (step == Step::kBeforeExecute) return;

        ASSERT_TRUE(client.Send(kKeywordExecute));
        if (step == Step::kRightAfterExecute) return;
        std::string text;
        ASSERT_TRUE(client.Receive(&text));
        ASSERT_EQ(text, kReplySuccess);
        if (step == Step::kBeforeAcknowledgingSuccess) return;
        if (step == Step::kPartWayThroughAnAcknowledgement) {
            ASSERT_TRUE(client.SendRaw("O"));
            return;
        }
        // The result of five rows and their header, a frame or more each:
        // the header is longer than a frame.
        std::string result;
        for (int frame = 0; std::count(result.begin(), result.end(), '\n') < 6; ++frame) {
            ASSERT_TRUE(client.Send(kReplyOk));
            ASSERT_TRUE(client.Receive(&text));
            ASSERT_NE(text, kReplyEnd) << result;
            result += text;
            if (step == Step::kBetweenAcknowledgements && frame == 2) return;
        }
        ASSERT_TRUE(client.Send(kReplyOk));
        // kBeforeReadingTheEnd: the closing "MOGUL_END" is on its way, unread.
    }
};

TEST_P(ClientLeaves, AndTheNextClientIsServedNormally) {
    const LeaveCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(PlayUpTo(c.step, c.instruction));
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes(), std::vector<SessionOutcome>{c.outcome});
    std::string log = Log();
    std::string end = AsWrittenInTextMode(c.logEnd);
    ASSERT_GE(log.size(), end.size()) << log;
    EXPECT_EQ(c.wholeLog ? log : log.substr(log.size() - end.size()), end);
    ExpectOnlyTheLogLeft();

    ExpectServedNormally("next");
}

const std::string kLeft = Event(kLogFailure, kSocketErrorText);
const std::string kStreamedToTheEnd = Event(kLogResultEnd, kReplyEnd);

INSTANTIATE_TEST_SUITE_P(
    Steps, ClientLeaves,
    ::testing::Values(
        LeaveCase{"BeforeTheVersion", Step::kBeforeTheVersion, kLeft, SessionOutcome::kClientLeft,
                  true},
        LeaveCase{"AfterTheVersion", Step::kAfterTheVersion, Event(kLogVersion, "1") + kLeft,
                  SessionOutcome::kClientLeft},
        LeaveCase{"InsideInstructions", Step::kInsideInstructions,
                  Data(kLogInsLine, kFiveRows) + kLeft, SessionOutcome::kClientLeft},
        LeaveCase{"InsideCif", Step::kInsideCif, Data(kLogCifLine, kCif[0]) + kLeft,
                  SessionOutcome::kClientLeft},
        LeaveCase{"BeforeExecute", Step::kBeforeExecute, Event(kLogCifEnd, kKeywordCifEnd) + kLeft,
                  SessionOutcome::kClientLeft},
        // Once the tool has run, a client that leaves ends the stream: the
        // rest of the result would reach nobody.
        LeaveCase{"RightAfterExecute", Step::kRightAfterExecute, kLeft,
                  SessionOutcome::kClientLeftDuringResult},
        LeaveCase{"BeforeAcknowledgingSuccess", Step::kBeforeAcknowledgingSuccess, kLeft,
                  SessionOutcome::kClientLeftDuringResult},
        // Enough rows that sends after the client has gone fail: that must
        // end the stream, not the process.
        LeaveCase{"BeforeAcknowledgingALongResult", Step::kBeforeAcknowledgingSuccess, kLeft,
                  SessionOutcome::kClientLeftDuringResult, false, "STANDIN FAULT lines 300\n"},
        LeaveCase{"BetweenAcknowledgements", Step::kBetweenAcknowledgements, kLeft,
                  SessionOutcome::kClientLeftDuringResult},
        LeaveCase{"BeforeReadingTheEnd", Step::kBeforeReadingTheEnd, kStreamedToTheEnd,
                  SessionOutcome::kJobDone},
        // Part of a frame is a whole message: outside both modes it is
        // dropped, inside one it is a data line.
        LeaveCase{"PartWayThroughAKeyword", Step::kPartWayThroughAKeyword, kLeft,
                  SessionOutcome::kClientLeft, true},
        LeaveCase{"PartWayThroughADataLine", Step::kPartWayThroughADataLine,
                  Data(kLogInsLine, kFiveRows) + Data(kLogInsLine, "BOND ") + kLeft,
                  SessionOutcome::kClientLeft},
        LeaveCase{"PartWayThroughAnAcknowledgement", Step::kPartWayThroughAnAcknowledgement, kLeft,
                  SessionOutcome::kClientLeftDuringResult}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnelle
