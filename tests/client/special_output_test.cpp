// quarnelle-submit as a separate program where the system's own objects take
// part: devices and FIFOs as the result, standard input as the CIF, a
// listener that never accepts, and signals that end a run. POSIX only.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/submit_command.h"
#include "platform/socket.h"
#include "protocol/frame.h"
#include "tests/client/fake_server.h"
#include "tests/client/program_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::FakeServer;
using testing::ListFolder;
using testing::ReadBytes;
using testing::RunProgram;
using testing::ScratchFolder;
using testing::WriteBytes;

class SubmitProgramTest : public testing::ServerTest {
  protected:
    std::string Input(const std::string& name, const std::string& bytes) const {
        WriteBytes(files_.File(name), bytes);
        return files_.File(name);
    }

    std::vector<std::string> To(int port) const {
        return {"--host", "127.0.0.1:" + std::to_string(port)};
    }

    ScratchFolder files_{"program files"};
    ScratchFolder results_{"program results"};
};

TEST_F(SubmitProgramTest, SpecialFilesAreWrittenDirectlyAndNeverReplaced) {
    const std::string ins = Input("job.ins", "BOND ALL\n");
    const std::string cif = Input("job.cif", "data_x\n# STANDIN FAULT lines 3\n");

    std::vector<std::string> arguments = To(port_);
    arguments.insert(arguments.end(), {ins, cif, "-o", "/dev/null"});
    testing::ProgramRun devNull = RunProgram(QUARNELLE_SUBMIT_PATH, arguments, false);
    EXPECT_EQ(devNull.status, client::kExitSuccess) << devNull.output;
    struct stat info;
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A device that refuses every write: the job fails as a write does.
    arguments.back() = "/dev/full";
    testing::ProgramRun full = RunProgram(QUARNELLE_SUBMIT_PATH, arguments, false);
    EXPECT_EQ(full.status, client::kExitCannotWrite) << full.output;
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    const std::string fifo = results_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string readBack;
    std::thread reader([&] { readBack = ReadBytes(fifo); });
    arguments.back() = fifo;
    testing::ProgramRun toFifo = RunProgram(QUARNELLE_SUBMIT_PATH, arguments, false);
    reader.join();
    EXPECT_EQ(toFifo.status, client::kExitSuccess) << toFifo.output;
    EXPECT_EQ(client::SplitLines(readBack).size(), 4u) << readBack;
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(ListFolder(results_.path()), std::vector<std::string>{"fifo"});
}

TEST_F(SubmitProgramTest, DashIsStandardInputForTheCif) {
    const std::string record = results_.path();
    const std::string ins = Input("job.ins", "BOND ALL\n");
    const std::string cif =
        Input("job.cif", "data_from_stdin\n_cell_length_a 5.1\n# STANDIN RECORD " + record + "\n");
    const std::string command = "exec '" + std::string(QUARNELLE_SUBMIT_PATH) +
                                "' --host 127.0.0.1:" + std::to_string(port_) + " '" + ins +
                                "' - < '" + cif + "'";
    testing::ProgramRun run = RunProgram("/bin/sh", {"-c", command}, false);
    EXPECT_EQ(run.status, client::kExitSuccess) << run.output;
    EXPECT_EQ(ReadBytes(platform::JoinPath(record, "mogul.cif")), ReadBytes(cif));

    // A batch has no single input to read it for.
    std::vector<std::string> batch = To(port_);
    batch.insert(batch.end(), {ins, cif, "-", "--out-dir", results_.File("out")});
    testing::ProgramRun refused = RunProgram(QUARNELLE_SUBMIT_PATH, batch, false);
    EXPECT_EQ(refused.status, client::kExitUsage) << refused.output;
}

// A listener whose queue is full drops the next connection's first packet
// unanswered, as a firewall would: the client gives up after its limit and
// says so.
TEST_F(SubmitProgramTest, ConnectionThatIsNeverAnsweredTimesOut) {
    platform::Socket listening(platform::CreateStreamSocket());
    ASSERT_TRUE(platform::BindAnyAddress(listening.get(), 0));
    ASSERT_TRUE(platform::Listen(listening.get(), 0));
    const int port = platform::LocalPort(listening.get());
    std::vector<platform::Socket> filling;
    for (int i = 0; i < 4; ++i) filling.emplace_back(platform::ConnectTcp("127.0.0.1", port, 200));

    std::vector<std::string> arguments = To(port);
    arguments.insert(arguments.end(), {"--connect-timeout", "1", Input("job.ins", "BOND ALL\n"),
                                       Input("job.cif", "data_x\n")});
    testing::ProgramRun run = RunProgram(QUARNELLE_SUBMIT_PATH, arguments, false);
    EXPECT_EQ(run.status, client::kExitConnectFailed) << run.output;
    EXPECT_NE(run.output.find("timed out after 1 s"), std::string::npos) << run.output;
}

// The signal comes while the job runs on the server (at its MOGUL_EXECUTE),
// or while it waits for the server's first reply; either way no temporary
// file stays, and a batch tells how far it got.
TEST_F(SubmitProgramTest, SignalLeavesNoTemporaryFileAndTellsHowFarTheBatchGot) {
    const std::string ins = Input("job.ins", "BOND ALL\n");
    const std::string a = Input("a.cif", "data_a\n");
    const std::string b = Input("b.cif", "data_b\n");
    const std::string c = Input("c.cif", "data_c\n");
    const struct {
        const char* name;
        int signal;
        bool atExecute;  // else while the server stays silent
        std::vector<std::string> cifs;
        std::string folder;  // empty: a single job with -o
        std::string line;
        std::vector<std::string> left;
    } cases[] = {
        {"batch, SIGINT while the tool runs",
         SIGINT,
         true,
         {a, b, c},
         "int",
         "interrupted: 1 done, 0 failed, 2 not run",
         {"a.txt"}},
        {"batch, SIGTERM while queued",
         SIGTERM,
         false,
         {a, b, c},
         "term",
         "interrupted: 1 done, 0 failed, 2 not run",
         {"a.txt"}},
        {"single job, SIGHUP while the tool runs",
         SIGHUP,
         true,
         {a},
         "",
         "frames   \r\nquarnelle-submit: interrupted\r\n",
         {}},
    };
    for (const auto& row : cases) {
        std::atomic<int> processId{0};
        std::atomic<int> executes{0};
        auto stop = [&] {
            while (processId.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::kill(processId.load(), row.signal);
        };
        const bool batch = !row.folder.empty();
        std::vector<FakeServer::Part> parts;
        if (batch) parts.push_back(FakeServer::kServed);
        parts.push_back(row.atExecute ? FakeServer::kScripted : FakeServer::kSilent);
        // The batch's first job is served whole; the signal comes with the next.
        auto stopAtLastExecute = [&] {
            if (++executes != static_cast<int>(parts.size())) return;
            stop();
            // The job stays unanswered until the program has ended and been
            // reaped, so that it ends on the signal, not on a closed connection.
            while (::kill(processId.load(), 0) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        FakeServer server(parts, {},
                          row.atExecute ? std::function<void()>(stopAtLastExecute) : nullptr);

        const std::string out = results_.File(batch ? row.folder : "single");
        platform::CreateFolders(out);
        std::vector<std::string> arguments = To(server.port());
        arguments.push_back(ins);
        arguments.insert(arguments.end(), row.cifs.begin(), row.cifs.end());
        if (batch) {
            arguments.insert(arguments.end(), {"--out-dir", out});
        } else {
            arguments.insert(arguments.end(), {"-o", platform::JoinPath(out, "a.txt")});
        }
        std::thread silentStop;
        testing::ProgramRun run =
            RunProgram(QUARNELLE_SUBMIT_PATH, arguments, true, 0, [&](int id) {
                processId = id;
                // The second connection is the silent one. The batch's one
                // worker makes it only once the first job is counted as done.
                if (!row.atExecute) {
                    silentStop = std::thread([&] {
                        while (server.ConnectionsSoFar() < 2) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        stop();
                    });
                }
            });
        if (silentStop.joinable()) silentStop.join();
        EXPECT_EQ(run.status, 128 + row.signal) << row.name << ": " << run.output;
        EXPECT_NE(run.output.find(row.line), std::string::npos) << row.name << ": " << run.output;
        EXPECT_EQ(ListFolder(out), row.left) << row.name;
    }
}

}  // namespace
}  // namespace quarnelle
