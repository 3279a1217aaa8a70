// What quarnelle-submit tells a person: why a job could not run, which input
// is refused and where, and server text that cannot steer the terminal; and
// the command line as a shell user writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/server_address.h"
#include "client/submit_command.h"
#include "platform/system.h"
#include "protocol/frame.h"
#include "server/address_filter.h"
#include "tests/client/fake_server.h"
#include "tests/client/submit_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"
#include "version.h"

namespace quarnelle {
namespace {

using testing::CommandRun;
using testing::FakeServer;
using testing::ScratchFolder;
using testing::Submit;
using testing::WriteBytes;

// Checks the wording and exit status that quarnelle-submit gives for failures, refused input,
// hostile server text and each accepted form of the command line. Each test calls Submit from
// submit_run.h, which runs the command inside the test process with temporary files in place of
// its output and error streams, and then searches run.err or run.out for fixed phrases. Input
// files are written into one scratch folder, and a name that is used again overwrites the earlier
// file. Some tests stop and restart the fixture's server on port_ or start a FakeServer with a
// scripted behaviour, while ServerAddressTest calls the address parser directly with no server at
// all.
class SubmitMessagesTest : public testing::ServerTest {
  protected:
    // Writes the bytes to a file with this name in the scratch folder and returns its path, so a
    // case can build its arguments in one expression; calling it again with the same name replaces
    // the contents.
    std::string Input(const std::string& name, const std::string& bytes) const {
        WriteBytes(files_.File(name), bytes);
        return files_.File(name);
    }

    // Builds arguments for one plain job, a one-command instruction file and a minimal CIF, aimed
    // at the given host:port text, so that only the server decides how the run ends.
    std::vector<std::string> Job(const std::string& server) const {
        return {"--host", server, Input("job.ins", "BOND ALL\n"), Input("job.cif", "data_x\n")};
    }

    ScratchFolder files_{"message files"};
};

// FakeServer::kClosesAtOnce gives the third case a listener that accepts and closes, which is a
// different failure from the refused first case.
TEST_F(SubmitMessagesTest, ConnectionFailuresNameTheCauseAndAHint) {
    FakeServer closing(FakeServer::kClosesAtOnce);
    const struct {
        const char* name;
        std::string server;
        int status;
        std::string says;
    } cases[] = {
        {"nobody listens", "127.0.0.1:" + std::to_string(testing::FreePort()),
         client::kExitConnectFailed, "refused"},
        {"unknown host", "no-such-host.invalid", client::kExitConnectFailed, "host name not found"},
        {"closed unanswered", "127.0.0.1:" + std::to_string(closing.port()), client::kExitBroken,
         "closed by the server before it answered: it may be busy, or this address may not be "
         "allowed"},
    };
    for (const auto& c : cases) {
        CommandRun run = Submit(Job(c.server));
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        // Each message must contain its cause phrase, and the next check makes sure that no
        // protocol keyword such as MOGUL_VERSION leaks into what the user reads.
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find("MOGUL_VERSION"), std::string::npos) << c.name << ": " << run.err;
    }
    // The refused case runs once more to check the hint about the server; cases[0].server was
    // built once, so this run uses the same free port.
    CommandRun refused = Submit(Job(cases[0].server));
    EXPECT_NE(refused.err.find("is quarnelle-server running on that port?"), std::string::npos)
        << refused.err;
}

// Restarts the fixture's server with an allow list holding only 10.9.9.9. A loopback client is
// then dropped without an answer, and the message has to give that as a possible cause.
TEST_F(SubmitMessagesTest, AddressTheServerDoesNotAllowIsToldSo) {
    // The server is stopped before param_.allowed is changed, so the new filter only takes effect
    // through the StartServer call on the same port_.
    StopServer(param_, std::chrono::milliseconds(0));
    std::string error;
    ASSERT_TRUE(AddressFilter::Parse("10.9.9.9", param_.allowed, error)) << error;
    param_.port = port_;
    ASSERT_EQ(StartServer(param_), kServerStarted);

    CommandRun run = Submit(Job("127.0.0.1:" + std::to_string(port_)));
    EXPECT_EQ(run.status, client::kExitBroken) << run.err;
    EXPECT_NE(run.err.find("this address may not be allowed"), std::string::npos) << run.err;
}

// Nothing listens on the port: a refusal must come before any attempt to
// connect, which would end with another message.
TEST_F(SubmitMessagesTest, InputTheJobCannotUseIsRefusedWithFileLineAndReason) {
    // Every case in this test must end with kExitUsage. A run that tried to connect to this free
    // port would end with a connection status instead.
    const std::string nowhere = "127.0.0.1:" + std::to_string(testing::FreePort());
    const struct {
        const char* name;
        std::string instructions;
        std::string cif;
        std::vector<std::string> says;
    } cases[] = {
        {"empty CIF", "BOND ALL\n", "", {"job.cif is empty"}},
        {"empty instruction file", "", "data_x\n", {"job.ins is empty"}},
        {"instruction file of comments and blank lines",
         "# a full check\n\n   # of nothing\r\n",
         "data_x\n",
         {"job.ins has only comment and blank lines"}},
        {"output file named",
         "BOND ALL\nMOGUL OUTPUT FILE /tmp/x.csv\n",
         "data_x\n",
         {"job.ins, instruction line 2: not a command clients send: MOGUL OUTPUT FILE; the "
          "server refuses such a job"}},
        {"window asked for, in any case and spacing",
         "BOND ALL\r\nCONFIG OUTPUT FORMAT CSV\r\nmogul \t Gui\r\n",
         "data_x\n",
         {"job.ins, instruction line 3: not a command clients send: mogul Gui"}},
        {"after comment lines, numbered as the file numbers them",
         "# our usual check\n  # bonds only\nBOND ALL\nMOGUL OUTPUT FILE /tmp/x.csv\n",
         "data_x\n",
         {"job.ins, instruction line 4: not a command clients send: MOGUL OUTPUT FILE"}},
        // Comment lines count, so the number is the file's own.
        {"a byte the guard refuses, after comments",
         "# a note\n\nBOND ALL\nANGLE\xC2\xA0"
         "ALL\n",
         "data_x\n",
         {"job.ins, instruction line 4: byte 0xC2 at column 6 is neither printable ASCII nor a "
          "tab"}},
        {"a continued line",
         "BOND ALL \\\n  MOGUL OUTPUT FILE /tmp/x.csv\n",
         "data_x\n",
         {"job.ins, instruction line 1: ends with a continuation mark '\\'"}},
        {"the stand-in's orders",
         "STANDIN FAULT echo\n",
         "data_x\n",
         {"job.ins, instruction line 1: not a command clients send: STANDIN"}},
    };
    // job.ins and job.cif are rewritten for each case, so every case sees only its own contents.
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--host", nowhere, Input("job.ins", c.instructions),
                                              Input("job.cif", c.cif)};
        CommandRun run = Submit(arguments);
        // For the byte case, "ANGLE" takes columns 1 to 5, so 0xC2 is reported at column 6. Its
        // line number is 4 because the comment line and the blank line above it are counted.
        EXPECT_EQ(run.status, client::kExitUsage) << c.name << ": " << run.err;
        for (const std::string& says : c.says) {
            EXPECT_NE(run.err.find(says), std::string::npos) << c.name << ": " << run.err;
        }
    }
    // A batch refuses the same before any job runs.
    CommandRun batch = Submit({"--host", nowhere, Input("job.ins", "MOGUL MOLECULE FILE x\n"),
                               Input("a.cif", "data_a\n"), "--out-dir", files_.File("out")});
    // Passing --out-dir makes this a batch run, and the single instruction file is checked before
    // any of the CIFs is sent.
    EXPECT_EQ(batch.status, client::kExitUsage) << batch.err;
    EXPECT_NE(batch.err.find("instruction line 1: not a command clients send: MOGUL MOLECULE"),
              std::string::npos)
        << batch.err;
}

// The scripted server answers with text that holds ESC, BEL and CR bytes, and the client must
// print each one as a \xNN escape (ESC as \x1b, BEL as \x07, CR as \x0d) instead of passing it to
// the terminal.
TEST_F(SubmitMessagesTest, ServerTextReachesTheTerminalEscaped) {
    const std::string hostile = "\x1b]0;owned\x07\rall fine\x1b[2K";
    FakeServer server(FakeServer::kScripted, {hostile});
    CommandRun run = Submit(Job("127.0.0.1:" + std::to_string(server.port())));
    EXPECT_EQ(run.status, client::kExitUnexpectedReply) << run.err;
    EXPECT_NE(run.err.find("\\x1b]0;owned\\x07\\x0dall fine\\x1b[2K"), std::string::npos)
        << run.err;
    // Newline is the only byte below 0x20 allowed in the whole error stream.
    for (char c : run.err) {
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << run.err;
    }
    // So do file names.
    CommandRun named = Submit(
        {"--host", "127.0.0.1", Input("job.ins", "BOND ALL\n"), files_.File("no\x1b[2Jsuch.cif")});
    // The CIF does not exist, so this is a usage error, and the ESC byte in its name must appear
    // escaped in the message.
    EXPECT_EQ(named.status, client::kExitUsage);
    EXPECT_NE(named.err.find("no\\x1b[2Jsuch.cif"), std::string::npos) << named.err;
    // With the system's reason for it, whatever the system calls it.
    const std::size_t reason = named.err.find("such.cif: ");
    ASSERT_NE(reason, std::string::npos) << named.err;
    EXPECT_GT(named.err.size(), reason + std::string("such.cif: \n").size()) << named.err;
}

// Every argument list has to succeed against the fixture's server and print a result. arguments[1]
// serves as the case label.
TEST_F(SubmitMessagesTest, OptionsInEveryFormAShellUserWrites) {
    const std::string port = std::to_string(port_);
    const std::string ins = Input("job.ins", "BOND ALL\n");
    const std::string cif = Input("job.cif", "data_x\n");
    const std::string dashed = Input("-dashed.cif", "data_x\n");
    // The fourth case passes --port 1 first and then a --host that carries its own port, and it
    // must still reach port_. The "--" case lets a CIF whose name starts with '-' be taken as a
    // file. "-o -" sends the result to standard output.
    const std::vector<std::string> cases[] = {
        {"--host", "127.0.0.1", "--port", port, ins, cif},
        {"--host=127.0.0.1", "--port=" + port, ins, cif},
        {"--host", "127.0.0.1:" + port, ins, cif},
        {"--port", "1", "--host=127.0.0.1:" + port, ins, cif},
        {"--host", "127.0.0.1:" + port, "--", ins, dashed},
        {"--host", "127.0.0.1:" + port, "--reply-timeout=5", "--wait=0", ins, cif},
        {"--host", "127.0.0.1:" + port, ins, cif, "-o", "-"},
    };
    for (const auto& arguments : cases) {
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, client::kExitSuccess) << arguments[1] << ": " << run.err;
        EXPECT_NE(run.out, "") << arguments[1];
    }
    // With -j2 and --out-dir, each CIF's result is named after the CIF's stem, so job.cif gives
    // job.txt and b.cif gives b.txt.
    CommandRun batch = Submit({"--host=127.0.0.1:" + port, "-j2", ins, cif,
                               Input("b.cif", "data_b\n"), "--out-dir=" + files_.File("out")});
    EXPECT_EQ(batch.status, client::kExitSuccess) << batch.err;
    EXPECT_EQ(testing::ListFolder(files_.File("out")),
              (std::vector<std::string>{"b.txt", "job.txt"}));

    CommandRun version = Submit({"--version"});
    EXPECT_EQ(version.status, client::kExitSuccess);
    // --version needs no server and no files, and it prints exactly one line.
    EXPECT_EQ(version.out, std::string("quarnelle-submit ") + QUARNELLE_VERSION_TEXT + "\n");
}

// Sets QUARNELLE_SERVER for each case and gives no --host unless the case has one. A port that is
// only in the variable, or given with --port, must be honoured. An explicit --host must beat a
// variable that points at a free port.
TEST_F(SubmitMessagesTest, QuarnelleServerNamesTheDefaultServer) {
    const std::string ins = Input("job.ins", "BOND ALL\n");
    const std::string cif = Input("job.cif", "data_x\n");
    const std::string nowhere = std::to_string(testing::FreePort());
    const struct {
        const char* name;
        std::string variable;
        std::vector<std::string> more;
        int status;
    } cases[] = {
        {"host and port", "127.0.0.1:" + std::to_string(port_), {}, client::kExitSuccess},
        {"host, with --port", "127.0.0.1", {"--port", std::to_string(port_)}, client::kExitSuccess},
        {"--host wins",
         "127.0.0.1:" + nowhere,
         {"--host", "127.0.0.1:" + std::to_string(port_)},
         client::kExitSuccess},
        {"bad value", "127.0.0.1:http", {}, client::kExitUsage},
    };
    for (const auto& c : cases) {
        // Submit runs in this process, so the variable it reads is this process's own environment.
        platform::SetEnvironment("QUARNELLE_SERVER", c.variable);
        std::vector<std::string> arguments = c.more;
        arguments.insert(arguments.end(), {ins, cif});
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    }
    // Called once after the loop, so later Submit calls in this process do not pick up the last
    // case's server.
    platform::SetEnvironment("QUARNELLE_SERVER", "", true);
}

TEST(ServerAddressTest, ServerForms) {
    const struct {
        const char* text;
        bool withSlots;
        bool ok;
        std::string host;
        int port;
        int slots;
    } cases[] = {
        {"example.org", false, true, "example.org", 7, 0},
        {"example.org:8000", false, true, "example.org", 8000, 0},
        {"[::1]", false, true, "::1", 7, 0},
        {"[fd00::7]:8000", false, true, "fd00::7", 8000, 0},
        {"::1", false, true, "::1", 7, 0},
        {"10.0.0.7:8000/4", true, true, "10.0.0.7", 8000, 4},
        {"[::1]/2", true, true, "::1", 7, 2},
        {"10.0.0.7/4", false, false, "", 0, 0},
        {"10.0.0.7/65", true, false, "", 0, 0},
        {"example.org:", false, false, "", 0, 0},
        {"example.org:0", false, false, "", 0, 0},
        {"example.org:http", false, false, "", 0, 0},
        {"[::1", false, false, "", 0, 0},
        {"[::1]8000", false, false, "", 0, 0},
        {":8000", false, false, "", 0, 0},
        {"", false, false, "", 0, 0},
    };
    for (const auto& c : cases) {
        client::ServerAddress server;
        std::string why;
        // When parsing fails, the reason text must not be empty; when it succeeds, host, port and
        // slots are compared.
        ASSERT_EQ(client::ParseServer(c.text, 7, c.withSlots, server, why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(why, "") << c.text;
            continue;
        }
        EXPECT_EQ(server.host, c.host) << c.text;
        EXPECT_EQ(server.port, c.port) << c.text;
        EXPECT_EQ(server.slots, c.slots) << c.text;
        // ServerName must put brackets around any host that contains ':', so ("fd00::7", 8000)
        // gives "[fd00::7]:8000" and ("example.org", 8000) gives "example.org:8000".
        EXPECT_EQ(client::ServerName(server.host, server.port),
                  c.host.find(':') == std::string::npos
                      ? c.host + ":" + std::to_string(c.port)
                      : "[" + c.host + "]:" + std::to_string(c.port))
            << c.text;
    }
    std::vector<client::ServerAddress> servers;
    std::string why;
    // The list is split on commas and each entry is parsed on its own, so "b" gets the default
    // port 7 while "a:1/2" keeps its own port and slot count.
    ASSERT_TRUE(client::ParseServers("a:1/2,[::1]:3,b", 7, true, servers, why)) << why;
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[2].port, 7);
}

}  // namespace
}  // namespace quarnelle
