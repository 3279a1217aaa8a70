// A client that goes silent, at whatever step, holds the one session only
// until the idle limit: then its session ends as if it had left, and the
// client waiting behind it is served.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"
#include "server/session_log.h"
#include "tests/support/server_fixture.h"

namespace quarnelle {
namespace {

using testing::Data;
using testing::Event;
using testing::Execute;
using testing::ExecutionSeen;
using testing::TestClient;

// The steps at which the client stops talking, in the order the exchange reaches them.
enum class SilentFrom {
    kTheStart,
    kInsideInstructions,
    kBeforeAcknowledgingSuccess,
    kBetweenAcknowledgements,
};

struct SilenceCase {
    const char* name;
    SilentFrom from;
    // What the session log must end with; only its tail is compared.
    std::string logEnd;
    SessionOutcome outcome;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

class SilentClient : public testing::UnguardedServerTest,
                     public ::testing::WithParamInterface<SilenceCase> {
  protected:
    // A short idle limit, so each silent case ends in a fraction of a second.
    SilentClient() { param_.idleTimeoutMilliseconds = 300; }

    // Plays the exchange up to the step, then sends nothing more.
    void PlayUpTo(TestClient& client, SilentFrom from) {
        // From the start, the client sends nothing at all after connecting.
        if (from == SilentFrom::kTheStart) return;
        ASSERT_EQ(client.Request(kKeywordInsStart), kReplyOk);
        // The instruction block is left open after one line, which the server acknowledges and
        // logs.
        ASSERT_EQ(client.Request("STANDIN FAULT lines 5\n"), kReplyOk);
        if (from == SilentFrom::kInsideInstructions) return;
        ASSERT_EQ(client.Request(kKeywordInsEnd), kReplyOk);
        ASSERT_TRUE(client.SendCif({"data_silent\n"}));
        ASSERT_EQ(client.Request(kKeywordExecute), kReplySuccess);
        // The client has the success reply but sends no acknowledgement.
        if (from == SilentFrom::kBeforeAcknowledgingSuccess) return;
        // The two acknowledgements only need to draw some reply; their content is not checked.
        ASSERT_NE(client.Request(kReplyOk), "<no reply>");
        ASSERT_NE(client.Request(kReplyOk), "<no reply>");
    }
};

TEST_P(SilentClient, EndsItsSessionAndTheNextClientIsServed) {
    const SilenceCase& c = GetParam();
    TestClient silent(port_);
    // Stops the test if a step of the exchange failed, rather than timing a session that never got
    // that far.
    ASSERT_NO_FATAL_FAILURE(PlayUpTo(silent, c.from));

    // Waits for the idle limit to end the first session.
    ASSERT_TRUE(testing::Eventually([this] { return !recorder_.Outcomes().empty(); }));
    EXPECT_EQ(recorder_.Outcomes(), std::vector<SessionOutcome>{c.outcome});
    EXPECT_TRUE(silent.SeesEnd());
    const std::string log = Log();
    // The expected tail is converted to the log's text-mode line endings before it is compared
    // with the end of the log.
    const std::string end = testing::AsWrittenInTextMode(c.logEnd);
    ASSERT_GE(log.size(), end.size()) << log;
    EXPECT_EQ(log.substr(log.size() - end.size()), end);

    TestClient next(port_);
    // The waiting client is served only once the silent session has ended, so this reply proves
    // the server is free.
    EXPECT_EQ(next.Request(kKeywordVersion), "1");
    ASSERT_TRUE(next.SendInstructions({"STANDIN FAULT echo\n"}));
    ASSERT_TRUE(next.SendCif({"data_next\n"}));
    ExecutionSeen seen = Execute(next);
    EXPECT_EQ(seen.reply, kReplySuccess);
    EXPECT_TRUE(seen.endFrame);
    EXPECT_NE(seen.Joined().find("data_next"), std::string::npos);
    // The second session must add a second outcome, and it must be a finished job.
    EXPECT_TRUE(testing::Eventually([this] { return recorder_.Outcomes().size() == 2; }));
    EXPECT_EQ(recorder_.Outcomes().back(), SessionOutcome::kJobDone);
}

// The log records an idle ending as a socket failure, the same as a client that left.
const std::string kLeft = Event(kLogFailure, kSocketErrorText);

// Once success was sent, going silent counts as leaving during the result. Before acknowledging,
// the log's tail still shows the success event. Between acknowledgements, only the socket failure
// is checked.
INSTANTIATE_TEST_SUITE_P(
    Steps, SilentClient,
    ::testing::Values(
        SilenceCase{"FromTheStart", SilentFrom::kTheStart, kLeft, SessionOutcome::kClientLeft},
        SilenceCase{"InsideInstructions", SilentFrom::kInsideInstructions,
                    Data(kLogInsLine, "STANDIN FAULT lines 5\n") + kLeft,
                    SessionOutcome::kClientLeft},
        SilenceCase{"BeforeAcknowledgingSuccess", SilentFrom::kBeforeAcknowledgingSuccess,
                    Event(kLogSuccess, kReplySuccess) + kLeft,
                    SessionOutcome::kClientLeftDuringResult},
        SilenceCase{"BetweenAcknowledgements", SilentFrom::kBetweenAcknowledgements, kLeft,
                    SessionOutcome::kClientLeftDuringResult}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnelle
