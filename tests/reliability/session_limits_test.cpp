// One connection, however it behaves, holds a session for a bounded time and
// a bounded amount of memory and disk; the next client is served as usual.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "server/session_log.h"
#include "tests/reliability/process_usage.h"
#include "tests/reliability/reliability_fixture.h"

namespace quarnelle {
namespace {

using testing::Execute;
using testing::ExecutionSeen;
using testing::TestClient;

class SessionLimits : public testing::ReliabilityTest {
  protected:
    // Each limit on its own, so that another cannot end the session first
    // (under Wine every frame takes a trip through its server, and a busy
    // machine can hold one up for a second or more).
    SessionLimits() {
        param_.idleTimeoutMilliseconds = 60000;
        param_.uploadTimeoutSeconds = 0;
        param_.largestJobMegabytes = 1;
        param_.resultTimeoutSeconds = 0;
        param_.perAddressLimit = 2;
    }

    void SetIdleTimeout(int milliseconds) {
        auto lock = param_.LockFields();
        param_.idleTimeoutMilliseconds = milliseconds;
    }

    void SetUploadTimeout(int seconds) {
        auto lock = param_.LockFields();
        param_.uploadTimeoutSeconds = seconds;
    }

    void SetResultTimeout(int seconds) {
        auto lock = param_.LockFields();
        param_.resultTimeoutSeconds = seconds;
    }

    bool SessionsEnded(std::size_t count) {
        return testing::Eventually([&] { return recorder_.Outcomes().size() >= count; });
    }

    bool Heard(SessionOutcome outcome) {
        return testing::Eventually([&] {
            const std::vector<SessionOutcome> outcomes = recorder_.Outcomes();
            return std::find(outcomes.begin(), outcomes.end(), outcome) != outcomes.end();
        });
    }
};

// A client whose job runs until the test lets it: it holds the only session
// meanwhile. Its exchange after "MOGUL_EXECUTE" goes on on a thread of its own.
class HeldJob {
  public:
    explicit HeldJob(int port) : client_(port) {}
    ~HeldJob() { Finish(); }

    ::testing::AssertionResult Start() {
        if (!client_.SendInstructions(
                {"STANDIN FAULT lines 2\n", "STANDIN HOLD " + gate_ + "\n"}) ||
            !client_.SendCif({"data_held\n"})) {
            return ::testing::AssertionFailure() << "the held job was not taken";
        }
        thread_ = std::thread([this] { seen_ = Execute(client_); });
        return ::testing::AssertionSuccess();
    }

    // Lets the tool end, and waits for the client to have its result.
    const ExecutionSeen& Finish() {
        testing::WriteBytes(gate_, "");
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

  private:
    TestClient client_;
    testing::ScratchFolder folder_{"gate"};
    std::string gate_ = folder_.File("open");
    std::thread thread_;
    ExecutionSeen seen_;
};

// The frames of a whole job, sent in one go, so that they wait in the
// socket's buffers while the connection waits for its session; "MOGUL_EXECUTE"
// at the end when `execute`.
std::string WholeJobAtOnce(const testing::Lines& instructions, const testing::Lines& cif,
                           bool execute) {
    std::vector<std::string> texts{kKeywordVersion, kKeywordInsStart};
    texts.insert(texts.end(), instructions.begin(), instructions.end());
    texts.push_back(kKeywordInsEnd);
    texts.push_back(kKeywordCifStart);
    texts.insert(texts.end(), cif.begin(), cif.end());
    texts.push_back(kKeywordCifEnd);
    if (execute) texts.push_back(kKeywordExecute);
    std::string bytes;
    for (const std::string& text : texts) {
        const Frame frame = FrameOf(text);
        bytes.append(frame.data(), frame.size());
    }
    return bytes;
}

// Replies pile up in the socket's buffers until the server's send waits for
// room: the send limit ends the session.
TEST_F(SessionLimits, ClientThatNeverReadsIsLetGo) {
    // Sends are bounded by the idle limit.
    SetIdleTimeout(1000);
    platform::SocketHandle client = platform::ConnectTcp("127.0.0.1", port_);
    ASSERT_NE(client, platform::kInvalidSocket);
    // Frames in batches, so that the buffers fill quickly. The client's own
    // sends stop once the server no longer reads either; they wait on a
    // thread of their own, with no send limit of their own, so that the
    // server's limit alone decides when they end: the server's close ends
    // them.
    std::string frames;
    for (int i = 0; i < 128; ++i) {
        const Frame frame = FrameOf(kKeywordVersion);
        frames.append(frame.data(), frame.size());
    }
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (platform::SendOnce(client, frames.data(), frames.size()) > 0) ++sent;
    });
    // While the client's sends go through, the server still reads (under
    // Wine a frame at a time is slow, and the buffers are large). Once they
    // stop, the server waits to send, and its limit of a second must end
    // the session: ten seconds without either is a session without one.
    auto over = [this] { return !recorder_.Outcomes().empty(); };
    bool moving = true;
    while (moving && !over()) {
        const int seen = sent;
        moving =
            testing::Eventually([&] { return over() || sent != seen; }, std::chrono::seconds(10));
    }
    const bool ended = over();
    // Wakes a send still waiting, and the server's with it.
    platform::ShutdownBoth(client);
    sender.join();
    platform::CloseSocket(client);
    ASSERT_TRUE(ended) << "a session whose client never reads outlived its send limit";
    EXPECT_EQ(recorder_.Outcomes()[0], SessionOutcome::kClientLeft) << sent << " sends";
    ExpectServedNormally("next");
}

// One frame now and then keeps the idle limit at bay, but not the deadline
// for the whole upload.
TEST_F(SessionLimits, ClientThatTricklesIsCutAtTheUploadDeadline) {
    SetUploadTimeout(2);
    TestClient trickler(port_);
    ASSERT_EQ(trickler.Request(kKeywordInsStart), kReplyOk);
    std::string reply = kReplyOk;
    while (reply == kReplyOk) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reply = trickler.Request("BOND ALL\n");
    }
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes()[0], SessionOutcome::kUploadTooLong);
    EXPECT_EQ(recorder_.Details()[0],
              "job not sent within 2 s (upload deadline): connection closed");
    ExpectServedNormally("next");
}

// Without an idle limit the deadline alone bounds a receive: a client that
// falls silent is still let go at the deadline, not when it speaks again.
TEST_F(SessionLimits, SilentClientIsCutAtTheUploadDeadlineWithoutAnIdleLimit) {
    SetIdleTimeout(0);
    SetUploadTimeout(2);
    TestClient silent(port_);
    ASSERT_EQ(silent.Request(kKeywordInsStart), kReplyOk);
    ASSERT_FALSE(silent.QuietFor(10000)) << "still connected 8 s past the upload deadline";
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes()[0], SessionOutcome::kUploadTooLong);
    ExpectServedNormally("next");
}

// The deadline is the upload's: from MOGUL_EXECUTE on the idle limit is
// the receive's again, so a client that takes its time to acknowledge,
// past the deadline, still gets its whole result.
TEST_F(SessionLimits, ResultIsAcknowledgedWithinTheIdleLimitEvenPastTheUploadDeadline) {
    SetUploadTimeout(2);
    TestClient client(port_);
    ASSERT_TRUE(client.SendInstructions({"STANDIN FAULT lines 2\n"}));
    ASSERT_TRUE(client.SendCif({"data_late\n"}));
    ASSERT_EQ(client.Request(kKeywordExecute), kReplySuccess);
    // Nothing comes unasked; by the end of the wait the deadline has passed.
    EXPECT_TRUE(client.QuietFor(2500));
    std::string text;
    std::vector<std::string> frames;
    while (client.Send("ack") && client.Receive(&text) && text != kReplyEnd) {
        frames.push_back(text);
    }
    EXPECT_EQ(text, kReplyEnd);
    EXPECT_FALSE(frames.empty()) << "no piece of the result arrived";
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes()[0], SessionOutcome::kJobDone);
}

// Every result frame acknowledged just inside the idle limit would hold the
// session for as long as the result is long; the result deadline, a fixed
// allowance and a little more for each frame, ends it.
TEST_F(SessionLimits, ClientThatTakesItsResultSlowlyIsCutAtTheResultDeadline) {
    SetResultTimeout(1);
    TestClient slow(port_);
    ASSERT_TRUE(slow.SendInstructions({"STANDIN FAULT lines 200\n"}));
    ASSERT_TRUE(slow.SendCif({"data_slow\n"}));
    ASSERT_EQ(slow.Request(kKeywordExecute), kReplySuccess);
    // Three times slower than the allowance per frame; far more frames than
    // the deadline lets pass, so the loop ends with the server's close.
    std::string reply = kReplySuccess;
    for (int frames = 0; frames < 1000 && reply != "<no reply>" && reply != kReplyEnd; ++frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kResultMillisecondsPerFrame));
        reply = slow.Request(kReplyOk);
    }
    EXPECT_EQ(reply, "<no reply>");
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes()[0], SessionOutcome::kResultTooSlow);
    EXPECT_EQ(recorder_.Details()[0].rfind("result not taken within ", 0), 0u)
        << recorder_.Details()[0];
    ExpectServedNormally("next");
}

// A connection that waits for the busy session is accepted at once, and its
// upload deadline counts from then: when its turn comes after the deadline,
// it is let go before anything of it is read, however complete its job.
TEST_F(SessionLimits, WaitingForTheSessionCountsAgainstTheUploadDeadline) {
    SetUploadTimeout(2);
    HeldJob held(port_);
    ASSERT_TRUE(held.Start());
    TestClient waiting(port_);
    ASSERT_TRUE(waiting.SendRaw(WholeJobAtOnce(EchoInstructions(), CifOf("waiting"), true)));
    // The deadline is what the test waits for; nothing is judged by the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(held.Finish().reply, kReplySuccess);
    EXPECT_TRUE(waiting.SeesEnd()) << "nothing of the waiting job is answered";
    ASSERT_TRUE(SessionsEnded(2));
    EXPECT_EQ(recorder_.Outcomes(), (std::vector<SessionOutcome>{SessionOutcome::kJobDone,
                                                                 SessionOutcome::kUploadTooLong}));
    ExpectServedNormally("next");
}

// While the session is busy, one address may hold two connections (the
// fixture's limit): a third is closed at once and named; the one that waits
// within the limit is served when the session is free.
TEST_F(SessionLimits, ConnectionsBeyondThePerAddressLimitAreClosedAtOnce) {
    HeldJob held(port_);
    ASSERT_TRUE(held.Start());
    TestClient second(port_);
    ASSERT_TRUE(second.SendRaw(WholeJobAtOnce(EchoInstructions(), CifOf("second"), false)));
    TestClient third(port_);
    EXPECT_TRUE(third.SeesEnd());
    ASSERT_TRUE(Heard(SessionOutcome::kTooManyFromAddress));
    const std::vector<SessionReport> reports = recorder_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].detail,
              "refused: every session busy and 2 connections from this address already "
              "(per-address limit)");

    EXPECT_EQ(held.Finish().reply, kReplySuccess);
    // The second client's frames waited in the buffers: the version, then an
    // answer for each mode switch and line, in order.
    std::string reply;
    ASSERT_TRUE(second.Receive(&reply));
    EXPECT_EQ(reply, "1");
    const std::size_t answers = EchoInstructions().size() + CifOf("second").size() + 4;
    for (std::size_t i = 0; i < answers; ++i) {
        ASSERT_TRUE(second.Receive(&reply));
        EXPECT_EQ(reply, kReplyOk);
    }
    ExecutionSeen seen = Execute(second);
    EXPECT_EQ(seen.Joined(), EchoOf(EchoInstructions(), CifOf("second")));
    ASSERT_TRUE(SessionsEnded(3));
    EXPECT_EQ(recorder_.Outcomes()[2], SessionOutcome::kJobDone);
    ExpectServedNormally("next");
}

// CIF lines whose entries in the session log take `logged` bytes, each
// line's text and the log's code before it.
testing::Lines CifLoggedIn(std::size_t logged) {
    const std::size_t entry = 50;
    testing::Lines lines(logged / entry, std::string(entry - kLogCodeWidth - 1, 'x') + "\n");
    if (logged % entry != 0) {
        lines.back() = std::string(entry + logged % entry - kLogCodeWidth - 1, 'y') + "\n";
    }
    return lines;
}

// A job's size is what its upload puts in the session log.
TEST_F(SessionLimits, JobsUpToTheSizeLimitRunAndLargerOnesAreRefused) {
    const std::string instructions = "STANDIN FAULT lines 2\n";
    const std::size_t limit = 1024 * 1024;
    const std::size_t besideTheCif = testing::Event(kLogInsStart, kKeywordInsStart).size() +
                                     testing::Data(kLogInsLine, instructions).size() +
                                     testing::Event(kLogInsEnd, kKeywordInsEnd).size() +
                                     testing::Event(kLogCifStart, kKeywordCifStart).size() +
                                     testing::Event(kLogCifEnd, kKeywordCifEnd).size();
    struct {
        std::size_t cifLogged;
        const char* reply;
        SessionOutcome outcome;
    } const cases[] = {
        {limit - besideTheCif, kReplySuccess, SessionOutcome::kJobDone},
        {limit - besideTheCif + 1, kReplyLaunchFailed, SessionOutcome::kJobTooLarge},
    };
    for (const auto& c : cases) {
        TestClient client(port_);
        ASSERT_TRUE(client.SendInstructions({instructions}));
        ASSERT_TRUE(client.SendCif(CifLoggedIn(c.cifLogged)));
        ExecutionSeen seen = Execute(client);
        EXPECT_EQ(seen.reply, c.reply) << c.cifLogged;
    }
    ASSERT_TRUE(SessionsEnded(2));
    EXPECT_EQ(recorder_.Outcomes(), (std::vector<SessionOutcome>{SessionOutcome::kJobDone,
                                                                 SessionOutcome::kJobTooLarge}));
    EXPECT_EQ(recorder_.Details()[1], "job larger than 1 MB: refused, nothing run");
    // Nothing of the refused job is left on the disk, and the log stopped
    // growing at the limit.
    EXPECT_LT(Log().size(), 2 * limit);
    ExpectServedNormally("next");
}

// The lines go to disk as they arrive: a session's memory does not grow with
// its job.
TEST_F(SessionLimits, MemoryDoesNotGrowWithTheJob) {
    if (!testing::kMemoryIsMeasurable) GTEST_SKIP() << "the sanitizers hold memory back";
#ifdef _WIN32
    GTEST_SKIP() << "under Wine every frame is a trip through its server: 200,000 take minutes; "
                    "the job is the same code natively";
#endif
    {
        auto lock = param_.LockFields();
        param_.largestJobMegabytes = 0;
    }
    constexpr std::size_t kLines = 200000;
    // Well below the 16 MB that 200,000 lines of 80 bytes are.
    constexpr std::size_t kTolerance = 6u * 1024 * 1024;
    const std::string line(79, 'c');
    TestClient client(port_);
    ASSERT_TRUE(client.SendInstructions({"STANDIN FAULT lines 2\n"}));
    ASSERT_EQ(client.Request(kKeywordCifStart), kReplyOk);
    // Measured once the session and its files are under way.
    ASSERT_EQ(client.Request(line + "\n"), kReplyOk);
    const std::size_t before = testing::MemoryInUse();
    for (std::size_t i = 1; i < kLines; ++i) ASSERT_EQ(client.Request(line + "\n"), kReplyOk);
    const std::size_t after = testing::MemoryInUse();
    ASSERT_EQ(client.Request(kKeywordCifEnd), kReplyOk);
    EXPECT_EQ(Execute(client).reply, kReplySuccess);
    EXPECT_LE(after, before + kTolerance)
        << "memory grew by " << (after - before) / 1024 << " KiB for " << kLines << " lines";
}

}  // namespace
}  // namespace quarnelle
