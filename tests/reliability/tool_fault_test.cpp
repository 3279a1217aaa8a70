// The tool misbehaves in every way it can: the session reports what the
// protocol says for it, and the server goes on serving with a clean work
// folder. (Instructions that would point the tool elsewhere never reach it:
// tests/server/guarded_session_test.cpp.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/reliability/reliability_fixture.h"

namespace quarnelle {
namespace {

using testing::Event;
using testing::Execute;
using testing::ExecutionSeen;
using testing::Lines;
using testing::TestClient;

// What the client must have seen of the faulty job.
enum class Seen { kCsvResult, kNothing, kHugeResult };

struct ToolFaultCase {
    const char* name;
    std::string fault;  // the stand-in's instruction line
    const char* reply;
    Seen result;
    SessionOutcome outcome;
    bool logKept;             // the log of the faulty session can still be read
    std::string detail = "";  // how the session's line of detail begins
    int toolTimeoutSeconds = 0;
};

void PrintTo(const ToolFaultCase& c, std::ostream* out) { *out << c.name; }

// The size of the stand-in's huge result: after its header, one CSV row
// repeated until the rows have reached it.
#ifdef _WIN32
// Every result frame is a round trip through Wine's socket emulation.
constexpr std::size_t kHugeMegabytes = 10;
#else
constexpr std::size_t kHugeMegabytes = 100;
#endif
constexpr std::size_t kHugeBytes = kHugeMegabytes * 1024 * 1024;

// How the tool's CSV result begins.
constexpr char kCsvHeaderStart[] = "Fragment Type,Atom Indices,";

class ToolFault : public testing::ReliabilityTest,
                  public ::testing::WithParamInterface<ToolFaultCase> {
  protected:
    ToolFault() { param_.toolTimeoutSeconds = GetParam().toolTimeoutSeconds; }
};

TEST_P(ToolFault, IsReportedAndTheNextClientIsServedNormally) {
    const ToolFaultCase& c = GetParam();
    {
        TestClient client(port_);
        ASSERT_TRUE(client.SendInstructions({c.fault + "\n"}));
        ASSERT_TRUE(client.SendCif(CifOf("faulty")));
        ExecutionSeen seen = Execute(client);

        EXPECT_EQ(seen.reply, c.reply);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.endFrame, c.result != Seen::kNothing);
        std::string result = seen.Joined();
        switch (c.result) {
            case Seen::kNothing:
                EXPECT_TRUE(seen.frames.empty());
                break;
            case Seen::kCsvResult:
                EXPECT_EQ(result.rfind(kCsvHeaderStart, 0), 0u) << result;
                break;
            case Seen::kHugeResult: {
                // Every byte arrives: the header, then row after row.
                ASSERT_EQ(result.rfind(kCsvHeaderStart, 0), 0u) << result.substr(0, 200);
                const std::string body = result.substr(result.find('\n') + 1);
                std::size_t row = body.find('\n') + 1;
                ASSERT_GT(row, 1u);
                std::size_t rows = (kHugeBytes + row - 1) / row;
                EXPECT_EQ(body.size(), rows * row);
                std::size_t broken = 0;
                for (std::size_t at = 0; at + row <= body.size(); at += row) {
                    if (body.compare(at, row, body, 0, row) != 0) ++broken;
                }
                EXPECT_EQ(broken, 0u);
                break;
            }
        }
    }
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes(), std::vector<SessionOutcome>{c.outcome});
    const std::string detail = recorder_.Details().at(0);
    EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    if (c.result == Seen::kNothing && c.logKept) {
        std::string last = testing::AsWrittenInTextMode(Event(kLogFailure, c.reply));
        std::string log = Log();
        ASSERT_GE(log.size(), last.size());
        EXPECT_EQ(log.substr(log.size() - last.size()), last);
    }

    ExpectServedNormally("next");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolFault,
    ::testing::Values(
        // Half a result is no result, whatever the tool's exit status.
        ToolFaultCase{"Crashes", "STANDIN FAULT crash", kReplyOutputFailed, Seen::kNothing,
                      SessionOutcome::kToolCrashed, true, "tool ended by "},
        ToolFaultCase{"HangsPastItsTimeLimit", "STANDIN FAULT hang", kReplyOutputFailed,
                      Seen::kNothing, SessionOutcome::kToolTimedOut, true,
                      "tool stopped after 1 s: result dropped", 1},
        ToolFaultCase{"ExitsNonZero", "STANDIN FAULT exit 3", kReplySuccess, Seen::kCsvResult,
                      SessionOutcome::kJobDone, true},
        ToolFaultCase{"WritesNoResult", "STANDIN FAULT no-output", kReplyOutputFailed,
                      Seen::kNothing, SessionOutcome::kNoOutput, true},
        ToolFaultCase{"WritesAHugeResult", "STANDIN FAULT huge " + std::to_string(kHugeMegabytes),
                      kReplySuccess, Seen::kHugeResult, SessionOutcome::kJobDone, true},
        // The log is open while the tool runs: where open files cannot be
        // deleted the folder stays, elsewhere it goes with the log, and the
        // next session must make it again.
        ToolFaultCase{"RemovesTheWorkFolder", "STANDIN FAULT remove-folder", kReplyOutputFailed,
                      Seen::kNothing, SessionOutcome::kNoOutput, false}),
    [](const ::testing::TestParamInfo<ToolFaultCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace quarnelle
