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
    // A socket as a socket unit makes it: bound to the loopback address,
    // listening or not, on a descriptor the test keeps until the end.
    int PassedSocket(bool listening, int& port) {
        platform::IpAddress loopback;
        platform::ParseIpAddress("127.0.0.1", loopback);
        platform::Socket socket;
        if (!socket.Open(loopback).ok() || !socket.Bind(loopback, 0).ok()) return -1;
        if (listening && !socket.Listen(10).ok()) return -1;
        port = platform::LocalPort(socket.get());
        // Above 3, so that placing it at 3 in the server clears close-on-exec.
        const int fd = ::fcntl(static_cast<int>(socket.get()), F_DUPFD_CLOEXEC, 10);
        held_ = fd;
        return fd;
    }
    void TearDown() override {
        if (held_ >= 0) ::close(held_);
        HeadlessTest::TearDown();
    }

    static std::string TakenLine() {
        return Line(
            "serving on the socket the service manager passed; listen.txt and port.txt do not "
            "apply");
    }

    int held_ = -1;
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
    std::unique_ptr<ChildProcess> server = Start({}, fd, "1", "1");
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

struct UnusableCase {
    const char* name;
    bool listening;
    const char* listenFds;
    const char* said;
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
    std::unique_ptr<ChildProcess> server = Start({}, fd, GetParam().listenFds);
    EXPECT_EQ(server->WaitForExit(), 1);
    EXPECT_EQ(server->StandardError(), Line(GetParam().said));
}

const UnusableCase kUnusableCases[] = {
    {"NotListening", false, "1",
     "the socket the service manager passed: descriptor 3 is not listening"},
    {"MoreThanOne", true, "2",
     "the service manager passed LISTEN_FDS=2; the server takes exactly one listening socket "
     "(one ListenStream= line)"},
};

INSTANTIATE_TEST_SUITE_P(Headless, UnusablePassedSocketTest, ::testing::ValuesIn(kUnusableCases),
                         [](const ::testing::TestParamInfo<UnusableCase>& info) {
                             return std::string(info.param.name);
                         });

// A socket the service manager passed to the process that started the
// server, with the environment that says so, is not the server's: it is
// closed and named, the server listens on its stored port, and the tool
// gets no descriptor but its standard ones.
TEST_F(SocketActivationTest, SocketPassedToAnotherProcessIsClosedAndNeverReachesTheTool) {
    int passedPort = 0;
    const int fd = PassedSocket(true, passedPort);
    ASSERT_GE(fd, 0);
    std::vector<std::string> environment = Environment();
    environment.push_back("LISTEN_FDS=1");
    environment.push_back("LISTEN_PID=1");
    const std::string closedLine =
        Line("closed descriptor 3: the service manager passed it to process 1, not to this one");
    // A free port may be another test's before the server binds it.
    int port = 0;
    std::unique_ptr<ChildProcess> server;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        port = FreePort();
        StoreSettings(StandInToolPath(), kLanguageEnglish, port);
        server = std::make_unique<ChildProcess>(QUARNELLE_SERVER_PATH, std::vector<std::string>(),
                                                environment, root_.path(), fd);
        if (server->WaitForError(closedLine + ListeningLine(port, StandInToolPath())) ||
            !CouldNotListen(*server)) {
            break;
        }
    }
    ASSERT_TRUE(server->WaitForError(closedLine + ListeningLine(port, StandInToolPath())))
        << server->StandardError();

    ScratchFolder record("record");
    const client::JobResult job = RunJob(port, {"STANDIN RECORD " + record.path() + "\n"});
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    EXPECT_EQ(ReadBytes(record.File("inherited.txt")), "");
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitForExit(), 0);
}

}  // namespace
}  // namespace quarnelle::testing
