// quarnelle-submit against a real server on loopback, with the stand-in tool.
#include "client/submit_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/job_client.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "tests/server/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::AsWrittenInTextMode;
using testing::FixturePath;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// A command's exit status and what it wrote to its two streams.
struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

std::string Drain(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

CommandRun Submit(std::vector<std::string> arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = client::RunSubmit(arguments, out, err);
    return {status, Drain(out), Drain(err)};
}

// A peer that accepts one connection and then either closes it at once or
// keeps it open without a word, until it goes.
class MisbehavingServer {
  public:
    explicit MisbehavingServer(bool closeAtOnce) {
        listening_ = platform::CreateStreamSocket();
        platform::BindAnyAddress(listening_, 0);
        platform::Listen(listening_, 1);
        port_ = platform::LocalPort(listening_);
        thread_ = std::thread([this, closeAtOnce] {
            platform::SocketHandle peer = platform::Accept(listening_);
            if (peer == platform::kInvalidSocket) return;
            if (!closeAtOnce) {
                while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            platform::CloseSocket(peer);
        });
    }
    ~MisbehavingServer() {
        done_ = true;
        platform::ShutdownBoth(listening_);
        platform::CloseSocket(listening_);
        thread_.join();
    }
    int port() const { return port_; }

  private:
    platform::SocketHandle listening_;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class SubmitTest : public testing::ServerTest {
  protected:
    std::vector<std::string> To(int port) {
        return {"--host", "127.0.0.1", "--port", std::to_string(port)};
    }

    // Arguments for a job with these files' contents, sent to `port`.
    std::vector<std::string> Job(int port, const std::string& instructions,
                                 const std::string& cif) {
        WriteBytes(files_.File("job.ins"), instructions);
        WriteBytes(files_.File("job.cif"), cif);
        std::vector<std::string> arguments = To(port);
        arguments.insert(arguments.end(), {files_.File("job.ins"), files_.File("job.cif")});
        return arguments;
    }

    ScratchFolder files_{"submit files"};
    ScratchFolder record_{"record"};
};

TEST_F(SubmitTest, FilesReachTheToolAndTheResultComesBackByteForByte) {
    const char* molecules[] = {"thpp_long_lines.cif", "caffeine_cod2100202_crlf.cif",
                               "paracetamol_methanol_cod7103910.cif"};
    for (const char* molecule : molecules) {
        std::string instructions = "BOND ALL\nSTANDIN RECORD " + record_.path() +
                                   "\nSTANDIN FAULT line-length 127 128 129 254 255 600\n"
                                   "CONFIG OUTPUT ITEMS 100% mean %d\nlast line without line end";
        std::string cif = ReadBytes(FixturePath(molecule));
        std::vector<std::string> arguments = Job(port_, instructions, cif);
        arguments.insert(arguments.end(), {"-o", files_.File("result.csv")});

        CommandRun run = Submit(arguments);
        ASSERT_EQ(run.status, client::kExitSuccess) << molecule << ": " << run.err;
        EXPECT_EQ(ReadBytes(files_.File("result.csv")), ReadBytes(record_.File("result.txt")))
            << molecule;
        EXPECT_EQ(ReadBytes(record_.File("mogul.cif")), AsWrittenInTextMode(cif)) << molecule;
        std::string ins = ReadBytes(record_.File("mogul.ins"));
        std::string sent = AsWrittenInTextMode(instructions);
        ASSERT_GE(ins.size(), sent.size());
        EXPECT_EQ(ins.substr(ins.size() - sent.size()), sent) << molecule;
    }
}

TEST_F(SubmitTest, ResultGoesToStandardOutputWithoutAFile) {
    CommandRun run = Submit(Job(port_, "STANDIN FAULT lines 3\n", "data_x\n"));
    ASSERT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(client::SplitLines(run.out).size(), 4u);
}

TEST_F(SubmitTest, ServerVersionOnly) {
    std::vector<std::string> arguments = To(port_);
    arguments.push_back("--server-version");
    CommandRun run = Submit(arguments);
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(run.out, "1\n");
}

TEST_F(SubmitTest, LinesTheProtocolCannotCarryAreRefusedBeforeAnythingIsSent) {
    const struct {
        const char* name;
        std::string instructions;
        std::string cif;
        std::string where;
    } cases[] = {
        {"zero byte", std::string("BOND ALL\nBOND 1\0 2\n", 18), "data_x\n", "job.ins, line 2"},
        {"keyword as last line", "BOND ALL\n", "data_x\nMOGUL_END", "job.cif, line 2"},
        {"keyword after a full frame", "BOND ALL\n" + std::string(128, 'x') + "MOGUL_EXECUTE",
         "data_x\n", "job.ins, line 2"},
    };
    // Nothing listens there: a refusal must come before any attempt to connect.
    int nowhere = testing::FreePort();
    for (const auto& c : cases) {
        CommandRun run = Submit(Job(nowhere, c.instructions, c.cif));
        EXPECT_EQ(run.status, client::kExitUsage) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.where), std::string::npos) << c.name << ": " << run.err;
    }
}

TEST_F(SubmitTest, EachFailureHasItsOwnExitStatus) {
    MisbehavingServer closing(true);
    MisbehavingServer silent(false);
    const struct {
        const char* name;
        int port;
        std::string instructions;
        int status;
    } cases[] = {
        {"no result file", port_, "STANDIN FAULT no-output\n", client::kExitOutputFailed},
        {"no instruction lines", port_, "", client::kExitLaunchFailed},
        {"nobody listening", testing::FreePort(), "BOND ALL\n", client::kExitConnectFailed},
        {"server closes", closing.port(), "BOND ALL\n", client::kExitBroken},
        {"server silent", silent.port(), "BOND ALL\n", client::kExitTimedOut},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = Job(c.port, c.instructions, "data_x\n");
        arguments.insert(arguments.end(), {"--reply-timeout", "1", "--connect-timeout", "5"});
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_FALSE(run.err.empty()) << c.name;
    }
}

TEST_F(SubmitTest, ToolThatCannotStartIsALaunchFailure) {
    {
        auto lock = param_.LockFields();
        toolPath_ = work_.File("no such tool");
    }
    CommandRun run = Submit(Job(port_, "BOND ALL\n", "data_x\n"));
    EXPECT_EQ(run.status, client::kExitLaunchFailed) << run.err;
}

TEST_F(SubmitTest, BadArgumentsAreUsageErrors) {
    const std::vector<std::string> cases[] = {
        {"--port", "0", "a", "b"},
        {"--port", "http", "a", "b"},
        {"--frobnicate", "a", "b"},
        {"only-one-file"},
        {"a", "b", "-o"},
        {"--reply-timeout", "-3", "a", "b"},
        {"missing.ins", "missing.cif"},
    };
    for (const auto& arguments : cases) {
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, client::kExitUsage) << arguments[0];
        EXPECT_NE(run.err.find("quarnelle-submit: "), std::string::npos) << arguments[0];
    }
}

}  // namespace
}  // namespace quarnelle
