// One connection, however it behaves, holds a session for a bounded time and
// a bounded amount of memory and disk; the next client is served as usual.

#include <gtest/gtest.h>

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
    }

    void SetIdleTimeout(int milliseconds) {
        auto lock = param_.LockFields();
        param_.idleTimeoutMilliseconds = milliseconds;
    }

    void SetUploadTimeout(int seconds) {
        auto lock = param_.LockFields();
        param_.uploadTimeoutSeconds = seconds;
    }

    bool SessionsEnded(std::size_t count) {
        return testing::Eventually([&] { return recorder_.Outcomes().size() >= count; });
    }
};

// Replies pile up in the socket's buffers until the server's send waits for
// room: the send limit ends the session.
TEST_F(SessionLimits, ClientThatNeverReadsIsLetGo) {
    // Sends are bounded by the idle limit.
    SetIdleTimeout(1000);
    platform::SocketHandle client = platform::ConnectTcp("127.0.0.1", port_);
    ASSERT_NE(client, platform::kInvalidSocket);
    // The client's own sends stop once the server no longer reads either.
    // Many frames a send, so that the buffers fill quickly.
    platform::SetSendTimeout(client, 3000);
    std::string frames;
    for (int i = 0; i < 512; ++i) {
        const Frame frame = FrameOf(kKeywordVersion);
        frames.append(frame.data(), frame.size());
    }
    std::size_t sent = 0;
    while (platform::SendOnce(client, frames.data(), frames.size()) > 0) ++sent;
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes()[0], SessionOutcome::kClientLeft) << sent << " sends";
    platform::CloseSocket(client);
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
