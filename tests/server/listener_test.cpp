#include "server/listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/status.h"
#include "protocol/frame.h"
#include "tests/support/server_fixture.h"

namespace quarnelle {
namespace {

using testing::AsWrittenInTextMode;
using testing::Data;
using testing::Event;
using testing::Execute;
using testing::ExecutionSeen;
using testing::TestClient;

constexpr std::chrono::milliseconds kNoPause{0};

struct AbsentCase {
    const char* name;
    bool withToolPath;
    bool withWorkFolder;
    int expected;
    const char* failedStep;
};

void PrintTo(const AbsentCase& c, std::ostream* out) { *out << c.name; }

class AbsentPath : public ::testing::TestWithParam<AbsentCase> {};

// Empty strings are present; only a missing reference counts.
TEST_P(AbsentPath, StopsTheStartBeforeAnythingOpens) {
    const AbsentCase& c = GetParam();
    std::string empty;
    ServerParam param;
    if (c.withToolPath) param.toolPath = &empty;
    if (c.withWorkFolder) param.workFolder = &empty;

    platform::Status cause;
    EXPECT_EQ(StartServer(param, &cause), c.expected);
    EXPECT_EQ(BoundPort(param), 0);
    EXPECT_EQ(cause.call(), c.failedStep);
    EXPECT_FALSE(cause.reason().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsentPath,
    ::testing::Values(AbsentCase{"NoToolPath", false, true, kServerNoToolPath, "tool path"},
                      AbsentCase{"NoWorkFolder", true, false, kServerNoWorkFolder, "work folder"},
                      AbsentCase{"Neither", false, false, kServerNoToolPath, "tool path"}),
    [](const ::testing::TestParamInfo<AbsentCase>& info) { return std::string(info.param.name); });

class ListenerTest : public testing::UnguardedServerTest {
  protected:
    // A job whose result shows its own CIF line, so jobs that got mixed up show.
    static void RunEchoJob(TestClient& client, const std::string& cifLine) {
        ASSERT_TRUE(client.SendInstructions({"STANDIN FAULT echo\n"}));
        ASSERT_TRUE(client.SendCif({cifLine}));
        ExpectEcho(Execute(client), cifLine);
    }

    static void ExpectEcho(const ExecutionSeen& seen, const std::string& cifLine) {
        EXPECT_EQ(seen.reply, kReplySuccess);
        EXPECT_NE(seen.Joined().find("=== molecule ===\n" + cifLine + "=== end ===\n"),
                  std::string::npos)
            << seen.Joined();
        EXPECT_TRUE(seen.closed);
    }

    // As the program restarts: with the stop's pause, in which the old run
    // lets go of its socket (under Wine that takes a moment after the close).
    void Restart() {
        StopServer(param_);
        param_.port = port_;
        ASSERT_EQ(StartServer(param_), kServerStarted);
        ASSERT_EQ(BoundPort(param_), port_);
    }
};

// A client that vanished without closing must not hold its session: every
// connection the run takes is one the system probes.
TEST(AcceptConnection, TakesConnectionsThatTheSystemProbes) {
    testing::NetworkScope network;
    platform::Socket listening(platform::CreateStreamSocket());
    ASSERT_TRUE(platform::BindAnyAddress(listening.get(), 0));
    ASSERT_TRUE(platform::Listen(listening.get(), 1));
    platform::Socket client(
        platform::ConnectTcp("127.0.0.1", platform::LocalPort(listening.get())));
    ASSERT_TRUE(client);

    std::string peer;
    platform::IpAddress peerAddress;
    platform::Socket accepted = AcceptConnection(listening.get(), &peer, &peerAddress);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(platform::KeepsConnectionAlive(accepted.get()));
    EXPECT_EQ(peer, "127.0.0.1:" + std::to_string(platform::LocalPort(client.get())));
    EXPECT_EQ(platform::FormatIpAddress(peerAddress), "127.0.0.1");
}

TEST_F(ListenerTest, PortInUseGivesMinusFiveAndLeavesTheOtherServerAlone) {
    testing::ScratchFolder otherWork("other work folder");
    std::string otherFolder = otherWork.path();
    ServerParam second;
    second.toolPath = &toolPath_;
    second.workFolder = &otherFolder;

    // Held by this process's running server.
    second.port = port_;
    platform::Status cause;
    EXPECT_EQ(StartServer(second, &cause), kServerNoSocket);
    EXPECT_EQ(BoundPort(second), 0);
    EXPECT_EQ(cause.call(), "bind");
    EXPECT_FALSE(cause.reason().empty());

    // Held by a listener without any options.
    platform::SocketHandle blocker = platform::CreateStreamSocket();
    ASSERT_TRUE(platform::BindAnyAddress(blocker, 0));
    ASSERT_TRUE(platform::Listen(blocker, 1));
    second.port = platform::LocalPort(blocker);
    EXPECT_EQ(StartServer(second, &cause), kServerNoSocket);
    EXPECT_EQ(cause.call(), "bind");
    EXPECT_FALSE(cause.reason().empty());
    platform::CloseSocket(blocker);

    // The failures released only what they had taken.
    TestClient client(port_);
    EXPECT_EQ(client.Request(kKeywordVersion), "1");
    second.port = 0;
    EXPECT_EQ(StartServer(second), kServerStarted);
    StopServer(second, kNoPause);
}

TEST_F(ListenerTest, SecondClientIsServedOnlyAfterTheFirstHasEnded) {
    TestClient first(port_);
    ASSERT_EQ(first.Request(kKeywordVersion), "1");
    TestClient second(port_);
    ASSERT_TRUE(second.connected());  // waits in the backlog
    ASSERT_TRUE(second.Send(kKeywordVersion));
    ASSERT_EQ(first.Request(kKeywordInsStart), kReplyOk);

    // A session for the second client would have begun its own log.
    EXPECT_EQ(Log(), AsWrittenInTextMode(Event(1, "MOGUL_VERSION") + Event(1, "1") +
                                         Event(2, "MOGUL_INS_START")));

    ASSERT_TRUE(first.Send(kKeywordEnd));
    EXPECT_TRUE(first.SeesEnd());
    std::string reply;
    ASSERT_TRUE(second.Receive(&reply));
    EXPECT_EQ(reply, "1");
    ASSERT_TRUE(second.Send(kKeywordEnd));
    EXPECT_TRUE(second.SeesEnd());

    auto heard = recorder_.Heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NE(heard[0].first, heard[1].first);
    EXPECT_EQ(Log(), AsWrittenInTextMode(Event(1, "MOGUL_VERSION") + Event(1, "1") +
                                         Event(9, "MOGUL_END")));
}

TEST_F(ListenerTest, RestartOnTheSamePortRightAfterASession) {
    {
        // The server closes first, so its side of the connection keeps the port reserved.
        TestClient client(port_);
        RunEchoJob(client, "data_first\n");
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    TestClient client(port_);
    RunEchoJob(client, "data_second\n");
}

TEST_F(ListenerTest, RestartDuringASessionLetsItFinishAndKeepsJobsApart) {
    TestClient old(port_);
    ASSERT_EQ(old.Request(kKeywordVersion), "1");
    ASSERT_TRUE(old.SendInstructions({"STANDIN FAULT echo\n"}));

    ASSERT_NO_FATAL_FAILURE(Restart());
    TestClient waiting(port_);
    ASSERT_TRUE(waiting.connected());
    ASSERT_TRUE(waiting.Send(kKeywordVersion));

    // The old run's session goes on, and has the work folder to itself.
    ASSERT_TRUE(old.SendCif({"data_old\n"}));
    EXPECT_EQ(Log(),
              AsWrittenInTextMode(Event(1, "MOGUL_VERSION") + Event(1, "1") +
                                  Event(2, "MOGUL_INS_START") + Data(3, "STANDIN FAULT echo\n") +
                                  Event(4, "MOGUL_INS_END") + Event(5, "MOGUL_CIF_START") +
                                  Data(6, "data_old\n") + Event(7, "MOGUL_CIF_END")));
    ExpectEcho(Execute(old), "data_old\n");

    std::string reply;
    ASSERT_TRUE(waiting.Receive(&reply));
    EXPECT_EQ(reply, "1");
    RunEchoJob(waiting, "data_new\n");

    // The old run's thread has ended by now without harming the new run.
    TestClient later(port_);
    EXPECT_EQ(later.Request(kKeywordVersion), "1");
    ASSERT_TRUE(later.Send(kKeywordEnd));
    EXPECT_TRUE(later.SeesEnd());
    EXPECT_EQ(recorder_.Outcomes(),
              (std::vector<SessionOutcome>{SessionOutcome::kJobDone, SessionOutcome::kJobDone,
                                           SessionOutcome::kEndedByClient}));
}

// A connection accepted while the session is busy waits in the socket's
// line; a reload that keeps the socket hands it over to the new run with
// the socket, as the system's backlog would be, and the new run serves it.
TEST_F(ListenerTest, ConnectionWaitingAtAReloadIsServedByTheNewRun) {
    TestClient old(port_);
    ASSERT_EQ(old.Request(kKeywordVersion), "1");
    TestClient waiting(port_);
    ASSERT_TRUE(waiting.Send(kKeywordVersion));
    EXPECT_TRUE(waiting.QuietFor(200)) << "the session is busy";

    param_.port = port_;
    ASSERT_EQ(StartServer(param_), kServerStarted);
    ASSERT_TRUE(old.SendInstructions({"STANDIN FAULT echo\n"}));
    ASSERT_TRUE(old.SendCif({"data_old\n"}));
    ExpectEcho(Execute(old), "data_old\n");

    std::string reply;
    ASSERT_TRUE(waiting.Receive(&reply));
    EXPECT_EQ(reply, "1");
    RunEchoJob(waiting, "data_new\n");
    EXPECT_EQ(recorder_.Outcomes(),
              (std::vector<SessionOutcome>{SessionOutcome::kJobDone, SessionOutcome::kJobDone}));
}

// A refused peer gets nothing: no reply, no session and so no session log,
// and the observer hears of it before the connection closes.
TEST_F(ListenerTest, PeerNotAllowedIsClosedUnreadBeforeAnySession) {
    testing::ScratchFolder refusingWork("refusing work folder");
    std::string refusingFolder = refusingWork.path();
    testing::OutcomeRecorder heard;
    ServerParam refusing;
    refusing.toolPath = &toolPath_;
    refusing.workFolder = &refusingFolder;
    refusing.observer = heard.Observer();
    std::string error;
    ASSERT_TRUE(AddressFilter::Parse("192.0.2.0/24,::1", refusing.allowed, error)) << error;
    ASSERT_EQ(StartServer(refusing), kServerStarted);
    // The run has its own copy: a later change of the record is for the next start.
    refusing.allowed = AddressFilter();

    TestClient client(BoundPort(refusing));
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.Request(kKeywordVersion), "<no reply>");
    auto refusals = heard.Heard();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].first.rfind("127.0.0.1:", 0), 0u) << refusals[0].first;
    EXPECT_EQ(refusals[0].second, SessionOutcome::kRefused);
    EXPECT_EQ(testing::ListFolder(refusingFolder), std::vector<std::string>{});
    StopServer(refusing, kNoPause);

    // Taken at the next start.
    ASSERT_EQ(StartServer(refusing), kServerStarted);
    TestClient allowed(BoundPort(refusing));
    EXPECT_EQ(allowed.Request(kKeywordVersion), "1");
    StopServer(refusing, kNoPause);
}

struct ListenCase {
    const char* name;
    const char* address;
    int expected;
    const char* failedStep;  // empty when started
};

void PrintTo(const ListenCase& c, std::ostream* out) { *out << c.name; }

class ListenAddress : public testing::ServerTest,
                      public ::testing::WithParamInterface<ListenCase> {};

TEST_P(ListenAddress, StartsOnlyOnAnAddressOfThisMachine) {
    ServerParam param;
    param.toolPath = &toolPath_;
    param.workFolder = &workFolder_;
    param.listenAddress = GetParam().address;
    // A cause left from before must not survive a start.
    platform::Status cause = platform::Status::Failure("earlier", "start");
    ASSERT_EQ(StartServer(param, &cause), GetParam().expected);
    EXPECT_EQ(cause.call(), GetParam().failedStep);
    if (GetParam().expected == kServerStarted) {
        EXPECT_TRUE(cause.ok()) << cause.ToString();
        TestClient client(BoundPort(param));
        EXPECT_EQ(client.Request(kKeywordVersion), "1");
    } else {
        EXPECT_EQ(BoundPort(param), 0);
        EXPECT_FALSE(cause.reason().empty());
    }
    // Whoever reads the cause of an address that is no address sees which one.
    if (cause.call() == "listen address") {
        EXPECT_NE(cause.reason().find(GetParam().address), std::string::npos) << cause.ToString();
    }
    StopServer(param, kNoPause);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenAddress,
    ::testing::Values(ListenCase{"Loopback", "127.0.0.1", kServerStarted, ""},
                      ListenCase{"EveryIpv4Address", "0.0.0.0", kServerStarted, ""},
                      // Reserved for documentation, so never this machine's.
                      ListenCase{"NotOfThisMachine", "192.0.2.1", kServerNoSocket, "bind"},
                      ListenCase{"HostName", "localhost", kServerNoSocket, "listen address"},
                      ListenCase{"WithPort", "127.0.0.1:80", kServerNoSocket, "listen address"}),
    [](const ::testing::TestParamInfo<ListenCase>& info) { return std::string(info.param.name); });

TEST_F(ListenerTest, TearDownLeavesASessionInProgressToFinishAlone) {
    testing::OutcomeRecorder heardAfter;
    auto param = std::make_unique<ServerParam>();
    param->toolPath = &toolPath_;
    param->workFolder = &workFolder_;
    param->observer = heardAfter.Observer();
    ASSERT_EQ(StartServer(*param), kServerStarted);
    TestClient client(BoundPort(*param));
    ASSERT_EQ(client.Request(kKeywordVersion), "1");

    param.reset();  // must not wait for the client

    EXPECT_EQ(client.Request(kKeywordInsStart), kReplyOk);
    ASSERT_TRUE(client.Send(kKeywordEnd));
    EXPECT_TRUE(client.SeesEnd());
    EXPECT_TRUE(heardAfter.Heard().empty());
}

}  // namespace
}  // namespace quarnelle
