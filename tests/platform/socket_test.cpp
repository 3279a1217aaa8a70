// The socket owner closes what it owns on every way out and hands it over
// whole; a receive tells a limit that ran out from the other ways it ends.

#include "platform/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/platform/network_test.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using platform::Socket;
using platform::SocketHandle;
using testing::ListenOnLoopback;

// Does something to the owner of a listening socket; returns whatever the
// test must keep alive while it looks whether the port still listens.
struct OwnerCase {
    const char* name;
    Socket (*act)(Socket& listening);
    bool stillListening;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class SocketOwner : public testing::NetworkTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(SocketOwner, ClosesWhatItOwnsAndNothingElse) {
    const OwnerCase& c = GetParam();
    Socket listening = ListenOnLoopback();
    ASSERT_TRUE(listening);
    const int port = platform::LocalPort(listening.get());

    Socket kept = c.act(listening);
    EXPECT_EQ(testing::Listening(port), c.stillListening);

    if (c.stillListening) {
        EXPECT_FALSE(listening) << "two owners of one socket";
        kept = Socket();
        EXPECT_FALSE(testing::Listening(port)) << "the last owner did not close it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketOwner,
    ::testing::Values(
        OwnerCase{"Reset",
                  [](Socket& listening) {
                      listening.reset();
                      return Socket();
                  },
                  false},
        OwnerCase{"AssignedAnother",
                  [](Socket& listening) {
                      listening = Socket();
                      return Socket();
                  },
                  false},
        OwnerCase{"OpenedAgain",
                  [](Socket& listening) {
                      EXPECT_TRUE(listening.Open(platform::IpAddress()).ok());
                      return Socket();
                  },
                  false},
        OwnerCase{"MovedAwayAndDropped",
                  [](Socket& listening) {
                      { Socket taken(std::move(listening)); }
                      return Socket();
                  },
                  false},
        OwnerCase{"MovedIntoANewOwner",
                  [](Socket& listening) { return Socket(std::move(listening)); }, true},
        OwnerCase{"MoveAssignedToAnOwner",
                  [](Socket& listening) {
                      Socket other;
                      other = std::move(listening);
                      return other;
                  },
                  true},
        OwnerCase{"Released", [](Socket& listening) { return Socket(listening.release()); }, true}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

constexpr int kLimitMilliseconds = 300;

// What the server's end of a fresh connection does before the client's end
// receives; returns the socket to receive on.
struct ReceiveCase {
    const char* name;
    SocketHandle (*arrange)(Socket& server, Socket& client);
    int result;  // 1: a byte arrived, 0: the peer closed, -1: the receive failed
    bool timedOut;
};

void PrintTo(const ReceiveCase& c, std::ostream* out) { *out << c.name; }

class ReceiveWithLimit : public testing::NetworkTest,
                         public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveWithLimit, SaysWhetherTheLimitRanOut) {
    const ReceiveCase& c = GetParam();
    Socket listening = ListenOnLoopback();
    ASSERT_TRUE(listening);
    Socket client(platform::ConnectTcp("127.0.0.1", platform::LocalPort(listening.get())));
    ASSERT_TRUE(client);
    Socket server(platform::Accept(listening.get()));
    ASSERT_TRUE(server);
    ASSERT_TRUE(platform::SetReceiveTimeout(client.get(), kLimitMilliseconds));

    const SocketHandle receiving = c.arrange(server, client);
    const auto start = std::chrono::steady_clock::now();
    char byte = 0;
    const int received = platform::ReceiveOnce(receiving, &byte, 1);
    const bool timedOut = received < 0 && platform::LastReceiveTimedOut();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(received < 0 ? -1 : received, c.result);
    EXPECT_EQ(timedOut, c.timedOut);
    if (c.timedOut) {
        // Timers may fire a little early, never much.
        EXPECT_GE(waited, std::chrono::milliseconds(kLimitMilliseconds * 3 / 4));
    } else {
        EXPECT_LT(waited, std::chrono::milliseconds(kLimitMilliseconds));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveWithLimit,
    ::testing::Values(
        ReceiveCase{"SilentPeer", [](Socket&, Socket& client) { return client.get(); }, -1, true},
        ReceiveCase{"PeerSent",
                    [](Socket& server, Socket& client) {
                        platform::SendOnce(server.get(), "x", 1);
                        return client.get();
                    },
                    1, false},
        ReceiveCase{"PeerClosed",
                    [](Socket& server, Socket& client) {
                        server.reset();
                        return client.get();
                    },
                    0, false},
        ReceiveCase{"NoSocket", [](Socket&, Socket&) { return platform::kInvalidSocket; }, -1,
                    false}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

class SendWithLimit : public testing::NetworkTest {};

// A peer that never reads fills the buffers; a send that waits for room
// then fails at its limit instead of waiting for ever. The sends go on a
// thread of their own, which a shutdown wakes if the limit never comes.
TEST_F(SendWithLimit, FailsWhenAPeerThatNeverReadsLeavesNoRoom) {
    Socket listening = ListenOnLoopback();
    ASSERT_TRUE(listening);
    Socket client(platform::ConnectTcp("127.0.0.1", platform::LocalPort(listening.get())));
    ASSERT_TRUE(client);
    Socket server(platform::Accept(listening.get()));
    ASSERT_TRUE(server);
    ASSERT_TRUE(platform::SetSendTimeout(client.get(), kLimitMilliseconds));

    const std::string block(64 * 1024, 'x');
    std::atomic<bool> failed{false};
    std::thread sender([&] {
        while (platform::SendOnce(client.get(), block.data(), block.size()) > 0) {
        }
        failed = true;
    });
    const bool stopped =
        testing::Eventually([&failed] { return failed.load(); }, std::chrono::seconds(10));
    platform::ShutdownBoth(client.get());
    sender.join();
    EXPECT_TRUE(stopped) << "a send waited past its limit";
}

class KeepAlive : public testing::NetworkTest {};

// The read-back must tell a probed connection from a plain one, or a check
// of the server's connections would pass without the probes.
TEST_F(KeepAlive, ReadsBackWhetherTheConnectionIsProbed) {
    Socket listening = ListenOnLoopback();
    ASSERT_TRUE(listening);
    Socket client(platform::ConnectTcp("127.0.0.1", platform::LocalPort(listening.get())));
    ASSERT_TRUE(client);
    Socket server(platform::Accept(listening.get()));
    ASSERT_TRUE(server);

    EXPECT_FALSE(platform::KeepsConnectionAlive(server.get()));
    platform::KeepConnectionAlive(server.get());
    EXPECT_TRUE(platform::KeepsConnectionAlive(server.get()));
    EXPECT_FALSE(platform::KeepsConnectionAlive(platform::kInvalidSocket));
}

}  // namespace
}  // namespace quarnelle
