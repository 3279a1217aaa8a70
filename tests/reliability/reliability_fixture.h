#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/job_client.h"
#include "protocol/frame.h"
#include "server/mogul_job.h"
#include "server/session_log.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

// What every reliability test checks after it has done its damage: the work
// folder holds nothing but the log, and a well-behaved client is served in
// full.
namespace quarnelle::testing {

class ReliabilityTest : public UnguardedServerTest {
  protected:
    // A job whose result tells its client apart from every other: the
    // stand-in echoes both input files, and the CIF names the client.
    static Lines EchoInstructions() { return {"STANDIN FAULT echo\n", "BOND ALL\n"}; }
    static Lines CifOf(const std::string& client) {
        return {"data_" + client + "\n", "_cell_length_a 5.1\n", "_cell_length_b 6.2\n"};
    }

    // The whole log of a session that ran the echo job for `client`.
    std::string LogOfEchoJob(const std::string& client) const {
        std::string log = Event(kLogVersion, kKeywordVersion) + Event(kLogVersion, "1") +
                          Event(kLogInsStart, kKeywordInsStart);
        for (const std::string& line : EchoInstructions()) log += Data(kLogInsLine, line);
        log += Event(kLogInsEnd, kKeywordInsEnd) + Event(kLogCifStart, kKeywordCifStart);
        for (const std::string& line : CifOf(client)) log += Data(kLogCifLine, line);
        log += Event(kLogCifEnd, kKeywordCifEnd) + Event(kLogExecute, kKeywordExecute) +
               Event(kLogSuccess, kReplySuccess);
        for (const std::string& piece :
             client::SplitLines(EchoOf(EchoInstructions(), CifOf(client)))) {
            log += Data(kLogResultLine, piece);
        }
        return AsWrittenInTextMode(log + Event(kLogResultEnd, kReplyEnd));
    }

    // One whole job as a client that follows the protocol, checked from the
    // first frame to the closed connection.
    void ExpectJobServed(const std::string& client) {
        TestClient next(port_);
        ASSERT_TRUE(next.connected());
        EXPECT_EQ(next.Request(kKeywordVersion), "1");
        ASSERT_TRUE(next.SendInstructions(EchoInstructions()));
        ASSERT_TRUE(next.SendCif(CifOf(client)));
        ExecutionSeen seen = Execute(next);
        EXPECT_EQ(seen.reply, kReplySuccess);
        EXPECT_EQ(seen.Joined(), EchoOf(EchoInstructions(), CifOf(client)));
        EXPECT_TRUE(seen.endFrame);
        EXPECT_TRUE(seen.closed);
    }

    // The same, and the log and the work folder it leaves.
    void ExpectServedNormally(const std::string& client) {
        ASSERT_NO_FATAL_FAILURE(ExpectJobServed(client));
        // The log is closed before the connection.
        EXPECT_EQ(Log(), LogOfEchoJob(client));
        ExpectOnlyTheLogLeft();
    }

    void ExpectOnlyTheLogLeft() const {
        EXPECT_EQ(ListFolder(workFolder_), Lines{CMogul::kLogFileName});
    }

    // Waits until the observer has heard of `count` sessions in all.
    ::testing::AssertionResult SessionsEnded(std::size_t count) const {
        if (Eventually([&] { return recorder_.Outcomes().size() >= count; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "only " << recorder_.Outcomes().size() << " of " << count << " sessions ended";
    }
};

}  // namespace quarnelle::testing
