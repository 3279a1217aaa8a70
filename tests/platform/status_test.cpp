// A failure keeps its cause: the call that failed and the system's own
// reason for the error that call met, not one a later call left behind.

#include "platform/status.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

#include <string>

#include "platform/socket.h"
#include "platform/system_error.h"
#include "tests/platform/network_test.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using platform::Socket;
using platform::Status;

#ifdef _WIN32
constexpr int kAddressInUse = WSAEADDRINUSE;
constexpr int kAddressNotAvailable = WSAEADDRNOTAVAIL;
constexpr int kNotASocket = WSAENOTSOCK;
#else
constexpr int kAddressInUse = EADDRINUSE;
constexpr int kAddressNotAvailable = EADDRNOTAVAIL;
constexpr int kNotASocket = EBADF;
#endif

// A step that fails, next to a socket that listens on loopback port `port`.
struct FailureCase {
    const char* name;
    Status (*fail)(int port);
    const char* call;
    int code;  // the system's error the step meets
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SocketStepFailure : public testing::NetworkTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SocketStepFailure, NamesTheCallAndTheSystemsReason) {
    const FailureCase& c = GetParam();
    Socket taken = testing::ListenOnLoopback();
    ASSERT_TRUE(taken);
    const int port = platform::LocalPort(taken.get());

    const Status status = c.fail(port);

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.call(), c.call);
    EXPECT_EQ(status.reason(), platform::SystemError("", c.code).reason());
    EXPECT_EQ(status.ToString(), std::string(c.call) + ": " + status.reason());
    // The failure took nothing from the socket already there.
    EXPECT_TRUE(testing::Listening(port));
}

Status BindToTakenPort(int port) {
    Socket socket;
    Status opened = socket.Open(testing::Address("127.0.0.1"));
    if (!opened.ok()) return opened;
    return socket.Bind(testing::Address("127.0.0.1"), port);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketStepFailure,
    ::testing::Values(FailureCase{"BindToATakenPort", BindToTakenPort, "bind", kAddressInUse},
                      FailureCase{"BindToAnAddressOfNoInterfaceHere",
                                  [](int) {
                                      // Reserved for documentation, so never this machine's.
                                      const platform::IpAddress elsewhere =
                                          testing::Address("192.0.2.1");
                                      Socket socket;
                                      Status opened = socket.Open(elsewhere);
                                      return opened.ok() ? socket.Bind(elsewhere, 0) : opened;
                                  },
                                  "bind", kAddressNotAvailable},
                      FailureCase{"ListenWithoutASocket", [](int) { return Socket().Listen(1); },
                                  "listen", kNotASocket},
                      FailureCase{"PrepareWithoutASocket",
                                  [](int) { return Socket().PrepareForListening(); }, "setsockopt",
                                  kNotASocket}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(StatusValue, OkHoldsNothingAndAFailureSurvivesCopiesAndMoves) {
    const Status ok;
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.call(), "");
    EXPECT_EQ(ok.reason(), "");
    EXPECT_EQ(ok.ToString(), "OK");

    const Status failure = Status::Failure("bind", "Address already in use");
    Status copy = failure;
    Status assigned;
    assigned = copy;
    copy = ok;  // a copy is a value of its own
    Status moved = std::move(assigned);
    EXPECT_TRUE(copy.ok());
    for (const Status* status : {&failure, static_cast<const Status*>(&moved)}) {
        EXPECT_FALSE(status->ok());
        EXPECT_EQ(status->ToString(), "bind: Address already in use");
    }
}

// Every system reason reads as the end of a sentence that begins with the
// call, even for a code the system has no words for.
TEST(SystemErrorText, IsOneCleanPhraseForEveryCode) {
    for (int code : {kAddressInUse, kNotASocket, 123456}) {
        const std::string reason = platform::SystemError("call", code).reason();
        ASSERT_FALSE(reason.empty()) << code;
        EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
        EXPECT_NE(reason.back(), '.') << reason;
        EXPECT_NE(reason.back(), ' ') << reason;
    }
    EXPECT_NE(platform::SystemError("call", 123456).reason().find("123456"), std::string::npos);
    EXPECT_NE(platform::SystemError("call", kAddressInUse).reason(),
              platform::SystemError("call", kNotASocket).reason());
}

}  // namespace
}  // namespace quarnelle
