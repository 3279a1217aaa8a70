// Renewing the run behind a port: another program on this machine must
// never get the port between two runs, a renewal that cannot bind leaves
// the current run serving, and a stopped run never takes another
// connection from a socket its successor kept.
#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"
#include "platform/status.h"
#include "protocol/frame.h"
#include "server/listener.h"
#include "tests/support/server_fixture.h"

namespace quarnelle {
namespace {

using testing::TestClient;

constexpr std::chrono::milliseconds kNoPause{0};
constexpr int kRenewals = 20;

class RunRenewalTest : public testing::UnguardedServerTest {
  protected:
    void ExpectJobServed(int port, const std::string& what) {
        TestClient client(port);
        ASSERT_TRUE(client.SendInstructions({"STANDIN FAULT echo\n"})) << what;
        ASSERT_TRUE(client.SendCif({"data_x\n"})) << what;
        EXPECT_EQ(testing::Execute(client).reply, kReplySuccess) << what;
    }
};

TEST_F(RunRenewalTest, SamePortIsNeverFreeAndEachRenewedRunServes) {
    testing::PortThief thief(port_);
    // Trying already, so that no renewal can pass before it ever tried.
    ASSERT_TRUE(testing::Eventually([&thief] { return thief.attempts() > 0; }));
    for (int renewal = 1; renewal <= kRenewals; ++renewal) {
        // As a reload sets it: the stored port, or 0 for any.
        param_.port = renewal % 2 == 0 ? port_ : 0;
        platform::Status cause;
        ASSERT_EQ(StartServer(param_, &cause), kServerStarted) << cause.ToString();
        EXPECT_EQ(BoundPort(param_), port_);
        ASSERT_NO_FATAL_FAILURE(ExpectJobServed(port_, "after renewal " + std::to_string(renewal)));
    }
    EXPECT_EQ(thief.Finish(), 0);
    EXPECT_GT(thief.attempts(), 0);
}

// The renewed run's filter refuses this machine: were a stopped run still
// accepting on the socket it handed over, some connections would be served.
TEST_F(RunRenewalTest, StoppedRunNeverAcceptsFromTheSocketItHandedOver) {
    std::string error;
    for (int renewal = 1; renewal <= kRenewals; ++renewal) {
        const bool refusing = renewal % 2 == 1;
        ASSERT_TRUE(
            AddressFilter::Parse(refusing ? "192.0.2.0/24" : "127.0.0.1", param_.allowed, error))
            << error;
        ASSERT_EQ(StartServer(param_), kServerStarted);
        TestClient client(port_);
        EXPECT_EQ(client.Request(kKeywordVersion), refusing ? "<no reply>" : "1")
            << "after renewal " << renewal;
        if (!refusing) {
            ASSERT_TRUE(client.Send(kKeywordEnd));
        }
    }
}

TEST_F(RunRenewalTest, NewPortIsBoundBeforeTheOldIsLetGo) {
    testing::PortSquatter squatter;
    const int wanted = testing::FreePort();
    ASSERT_TRUE(squatter.Take(wanted));

    param_.port = wanted;
    platform::Status cause;
    EXPECT_EQ(StartServer(param_, &cause), kServerNoSocket);
    EXPECT_EQ(cause.call(), "bind");
    EXPECT_FALSE(cause.reason().empty());
    EXPECT_EQ(BoundPort(param_), port_);
    ASSERT_NO_FATAL_FAILURE(ExpectJobServed(port_, "after the failed renewal"));

    squatter.Release();
    ASSERT_EQ(StartServer(param_, &cause), kServerStarted) << cause.ToString();
    EXPECT_EQ(BoundPort(param_), wanted);
    ASSERT_NO_FATAL_FAILURE(ExpectJobServed(wanted, "on the new port"));
    EXPECT_FALSE(testing::Listening(port_));
}

// Every IPv4 address includes the loopback one, so the new socket cannot be
// bound while the old listens; the old run serves on rather than let the
// port go.
TEST_F(RunRenewalTest, NewAddressOnTheSamePortKeepsTheRunBeforeWhenItCannotBind) {
    param_.listenAddress = "127.0.0.1";
    param_.port = port_;
    platform::Status cause;
    EXPECT_EQ(StartServer(param_, &cause), kServerNoSocket);
    EXPECT_EQ(cause.call(), "bind");
    EXPECT_EQ(BoundAddress(param_), "0.0.0.0");
    ASSERT_NO_FATAL_FAILURE(ExpectJobServed(port_, "after the failed renewal"));

    param_.port = testing::FreePort();
    ASSERT_EQ(StartServer(param_, &cause), kServerStarted) << cause.ToString();
    EXPECT_EQ(BoundAddress(param_), "127.0.0.1");
    ASSERT_NO_FATAL_FAILURE(ExpectJobServed(param_.port, "on the loopback address"));
    EXPECT_FALSE(testing::Listening(port_));
}

// The socket the service manager passed is served whatever the record asks,
// and outlives a stop so that the next start serves on it again.
TEST_F(RunRenewalTest, PassedSocketIsServedWhateverTheRecordAsks) {
    ServerParam passed;
    passed.toolPath = &toolPath_;
    passed.workFolder = &workFolder_;
    passed.guardInstructions = false;
    platform::Socket socket;
    ASSERT_TRUE(socket.Open(platform::IpAddress()).ok());
    ASSERT_TRUE(socket.Bind(platform::IpAddress(), 0).ok());
    ASSERT_TRUE(socket.Listen(1).ok());
    const int passedPort = platform::LocalPort(socket.get());
    ListenOnPassedSocket(passed, socket.release());

    // Held by the fixture's server: only the passed socket can be served.
    passed.port = port_;
    passed.listenAddress = "127.0.0.1";
    for (const char* step : {"start", "renewal", "start after a stop"}) {
        if (std::string(step) == "start after a stop") StopServer(passed, kNoPause);
        platform::Status cause;
        ASSERT_EQ(StartServer(passed, &cause), kServerStarted) << step << ": " << cause.ToString();
        EXPECT_EQ(BoundPort(passed), passedPort) << step;
        ASSERT_NO_FATAL_FAILURE(ExpectJobServed(passedPort, step));
    }
}

}  // namespace
}  // namespace quarnelle
