// quarnelle-server started by the service manager with the listening socket
// it holds from boot (socket activation): fd 3, LISTEN_FDS and LISTEN_PID.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/headless/headless_fixture.h"

namespace quarnelle::testing {
namespace {

class SocketActivationTest : public HeadlessTest {
  protected:
    // A socket as a socket unit makes it: bound to a loopback address (on
    // `port`, or one the system chooses when it is 0), listening or not, on
    // a descriptor the test keeps until the end.
    int PassedSocket(bool listening, int& port, const char* address = "127.0.0.1") {
        platform::IpAddress loopback;
        platform::ParseIpAddress(address, loopback);
        platform::Socket socket;
        if (!socket.Open(loopback).ok() || !socket.Bind(loopback, port).ok()) return -1;
        if (listening && !socket.Listen(10).ok()) return -1;
        port = platform::LocalPort(socket.get());
        // Above 4, so that placing it at 3 or 4 in the server clears close-on-exec.
        const int fd = ::fcntl(static_cast<int>(socket.get()), F_DUPFD_CLOEXEC, 10);
        held_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : held_) ::close(fd);
        HeadlessTest::TearDown();
    }

    static std::string TakenLine(bool several = false) {
        return Line(std::string(several ? "serving on the sockets" : "serving on the socket") +
                    " the service manager passed; listen.txt and port.txt do not apply");
    }

    std::vector<int> held_;
};

// The stored address and port are held by another program: only the
// passed socket can be served, at start and after a reload.
TEST_F(SocketActivationTest, PassedSocketTakesPrecedenceOverTheStoredPort) {
    const int storedPort = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, storedPort);
    Squat(storedPort);
    int port = 0;
    const int fd = PassedSocket(true, port);
    ASSERT_GE(fd, 0);

    std::unique_ptr<ChildProcess> server = Start({}, fd);
    const std::string listening = ListeningLine(port, StandInToolPath(), "127.0.0.1");
    ASSERT_TRUE(server->WaitForError(TakenLine() + listening)) << server->StandardError();
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);
    // The client may have its result a moment before the server logs the
    // job; that line must not fall between the reload's two.
    ASSERT_TRUE(server->WaitForError(": job done;")) << server->StandardError();

    server->Signal(SIGHUP);
    ASSERT_TRUE(server->WaitForError(Line("SIGHUP: reading the settings again") + listening))
        << server->StandardError();
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
    // The service manager listens on with the same socket, so that the
    // next connection starts the server again.
    EXPECT_TRUE(Listening(port)) << "the server shut down the socket it was passed";
}

// LISTEN_PID names the process the socket was passed to; a server started
// by that one must neither take the socket nor close it, and serves as
// stored.
TEST_F(SocketActivationTest, SocketMeantForAnotherProcessIsLeftAlone) {
    const int storedPort = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, storedPort);
    int port = 0;
    const int fd = PassedSocket(true, port);
    ASSERT_GE(fd, 0);

    // Process 1 is never the server.
    std::unique_ptr<ChildProcess> server = Start({}, fd, "1", -1, "1");
    // Whichever socket it serves on, the listening line ends so.
    ASSERT_TRUE(server->WaitForError("(tool: " + StandInToolPath() + ")\n"))
        << server->StandardError();
    const std::string said = server->StandardError();
    EXPECT_EQ(said.find(TakenLine()), std::string::npos) << said;
    EXPECT_NE(said.find(ListeningLine(storedPort, StandInToolPath())), std::string::npos) << said;
    EXPECT_EQ(RunJob(storedPort).status, client::JobStatus::kSuccess);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
    EXPECT_TRUE(Listening(port));
}

// The shipped unit passes both loopback addresses on one port: each is
// served, before and after a reload.
TEST_F(SocketActivationTest, BothLoopbackSocketsAreServed) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    StoreSettings(StandInToolPath(), kLanguageEnglish, FreePort());
    int port = 0;
    const int first = PassedSocket(true, port, "127.0.0.1");
    ASSERT_GE(first, 0);
    const int second = PassedSocket(true, port, "::1");
    ASSERT_GE(second, 0) << "[::1]:" << port << " is taken";

    std::unique_ptr<ChildProcess> server = Start({}, first, "2", second);
    const std::string listening = ListeningLine(port, StandInToolPath(), "127.0.0.1 and ::1");
    ASSERT_TRUE(server->WaitForError(TakenLine(true) + listening)) << server->StandardError();
    for (const char* step : {"start", "reload"}) {
        if (std::string(step) == "reload") {
            // The last client may have its result a moment before the server
            // logs its job; that line must not fall between the reload's two.
            ASSERT_TRUE(server->WaitForError("[::1]:")) << server->StandardError();
            server->Signal(SIGHUP);
            ASSERT_TRUE(
                server->WaitForError(Line("SIGHUP: reading the settings again") + listening))
                << server->StandardError();
        }
        for (const char* host : {"127.0.0.1", "::1"}) {
            client::JobResult job =
                client::RunJob(host, port, {"BOND ALL\n"}, {"data_x\n"}, client::JobOptions());
            EXPECT_EQ(job.status, client::JobStatus::kSuccess) << step << ", " << host;
        }
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

struct UnusableCase {
    const char* name;
    bool listening;
    const char* listenFds;
    const char* said;
    bool secondNotListening = false;  // passed as descriptor 4
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusablePassedSocketTest : public SocketActivationTest,
                                 public ::testing::WithParamInterface<UnusableCase> {};

// Serving elsewhere than the unit says is not what was asked for.
TEST_P(UnusablePassedSocketTest, StopsTheStartWithTheReason) {
    StoreSettings(StandInToolPath(), kLanguageEnglish, FreePort());
    int port = 0;
    const int fd = PassedSocket(GetParam().listening, port);
    ASSERT_GE(fd, 0);
    int secondPort = 0;
    const int second = GetParam().secondNotListening ? PassedSocket(false, secondPort) : -1;
    std::unique_ptr<ChildProcess> server = Start({}, fd, GetParam().listenFds, second);
    EXPECT_EQ(server->WaitForExit(), 1);
    EXPECT_EQ(server->StandardError(), Line(GetParam().said));
}

const UnusableCase kUnusableCases[] = {
    {"NotListening", false, "1",
     "a socket the service manager passed: descriptor 3 is not listening"},
    {"SecondNotListening", true, "2",
     "a socket the service manager passed: descriptor 4 is not listening", true},
    {"TooMany", true, "9",
     "the service manager passed LISTEN_FDS=9; the server takes 1 to 8 listening sockets "
     "(ListenStream= lines)"},
};

INSTANTIATE_TEST_SUITE_P(Headless, UnusablePassedSocketTest, ::testing::ValuesIn(kUnusableCases),
                         [](const ::testing::TestParamInfo<UnusableCase>& info) {
                             return std::string(info.param.name);
                         });

// Sockets the service manager passed to the process that started the
// server, with the environment that says so, are not the server's: each is
// closed and named, the server listens on its stored port, and the tool
// gets no descriptor but its standard ones.
TEST_F(SocketActivationTest, SocketPassedToAnotherProcessIsClosedAndNeverReachesTheTool) {
    struct {
        int sockets;
        const char* said;
    } const cases[] = {
        {1, "closed descriptor 3: the service manager passed it to process 1, not to this one"},
        {2,
         "closed descriptors 3, 4: the service manager passed them to process 1, not to this "
         "one"},
    };
    for (const auto& c : cases) {
        int passedPort = 0;
        const int fd = PassedSocket(true, passedPort);
        ASSERT_GE(fd, 0);
        int secondPort = 0;
        const int second = c.sockets == 2 ? PassedSocket(true, secondPort) : -1;
        std::vector<std::string> environment = Environment();
        environment.push_back("LISTEN_FDS=" + std::to_string(c.sockets));
        environment.push_back("LISTEN_PID=1");
        const std::string closedLine = Line(c.said);
        // A free port may be another test's before the server binds it.
        int port = 0;
        std::unique_ptr<ChildProcess> server;
        for (int attempt = 1; attempt <= 5; ++attempt) {
            port = FreePort();
            StoreSettings(StandInToolPath(), kLanguageEnglish, port);
            server =
                std::make_unique<ChildProcess>(QUARNELLE_SERVER_PATH, std::vector<std::string>(),
                                               environment, root_.path(), fd, second);
            if (server->WaitForError(closedLine + ListeningLine(port, StandInToolPath())) ||
                !CouldNotListen(*server)) {
                break;
            }
        }
        ASSERT_TRUE(server->WaitForError(closedLine + ListeningLine(port, StandInToolPath())))
            << c.sockets << " sockets: " << server->StandardError();

        ScratchFolder record("record");
        const client::JobResult job = RunJob(port, {"STANDIN RECORD " + record.path() + "\n"});
        EXPECT_EQ(job.status, client::JobStatus::kSuccess) << c.sockets << ": " << job.detail;
        EXPECT_EQ(ReadBytes(record.File("inherited.txt")), "") << c.sockets << " sockets";
        server->Signal(SIGTERM);
        EXPECT_EQ(server->WaitForExit(), 0);
    }
}

}  // namespace
}  // namespace quarnelle::testing
