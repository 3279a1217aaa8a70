// The result file's last steps, the close of the temporary file and its
// rename over RESULT, failing after the whole result has arrived. The real
// program runs as a child process, so that a file size limit holds for its
// files only, which POSIX systems alone can set.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/exit_status.h"
#include "platform/files.h"
#include "tests/client/fake_server.h"
#include "tests/client/program_run.h"
#include "tests/support/test_client.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::FakeServer;
using testing::ListFolder;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

constexpr char kEarlier[] = "an earlier result\n";

// Whatever fails, the user is told, RESULT stays as it was and the
// temporary file beside it goes.
TEST(ResultCommit, FailureIsExitStatus9AndLeavesResultAsItWas) {
    testing::NetworkScope network;
    ScratchFolder files("commit files");
    ScratchFolder results("commit results");
    WriteBytes(files.File("job.ins"), "BOND ALL\n");
    WriteBytes(files.File("job.cif"), "data_x\n");
    const struct {
        const char* name;
        // The rename fails on a folder put where RESULT goes while the tool runs.
        bool folderAtExecute;
        // The result is smaller than a buffer, so its only write is the
        // close's: the file size limit fails the close and nothing before it.
        std::size_t fileSizeLimit;
    } cases[] = {
        {"rename fails", true, 0},
        {"close fails", false, std::strlen(FakeServer::kRow) - 1},
    };
    for (const auto& c : cases) {
        const std::string folder = results.File(c.name);
        platform::CreateFolders(folder);
        const std::string result = platform::JoinPath(folder, "result.csv");
        WriteBytes(result, kEarlier);
        auto replaceResultWithFolder = [&result] {
            std::filesystem::remove(result);
            std::filesystem::create_directory(result);
            WriteBytes(platform::JoinPath(result, "kept.txt"), kEarlier);
        };
        FakeServer server(
            {FakeServer::kServed}, {},
            c.folderAtExecute ? std::function<void()>(replaceResultWithFolder) : nullptr);
        testing::ProgramRun run = testing::RunProgram(
            QUARNELLE_SUBMIT_PATH,
            {"--host", "127.0.0.1", "--port", std::to_string(server.port()), "--reply-timeout",
             "10", files.File("job.ins"), files.File("job.cif"), "-o", result},
            false, c.fileSizeLimit);
        EXPECT_EQ(server.Jobs(), 1) << c.name;
        EXPECT_EQ(run.status, client::kExitCannotWrite) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find("quarnelle-submit: cannot write " + result), std::string::npos)
            << c.name << ": " << run.output;
        if (c.folderAtExecute) {
            EXPECT_EQ(ListFolder(result), std::vector<std::string>{"kept.txt"}) << c.name;
        } else {
            EXPECT_EQ(ReadBytes(result), kEarlier) << c.name;
        }
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"result.csv"}) << c.name;
    }
}

}  // namespace
}  // namespace quarnelle
