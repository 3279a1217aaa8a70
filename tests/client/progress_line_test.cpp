// The batch's progress line, seen by the real program on a pseudo-terminal
// and on a pipe. POSIX only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/submit_command.h"
#include "tests/client/program_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::ScratchFolder;
using testing::WriteBytes;

// Each test gets the server's port_ from ServerTest and two scratch folders, one for its inputs
// and one for its output folders.
class SubmitProgressTest : public testing::ServerTest {
  protected:
    // Writes the bytes under files_ and returns the path, so that inputs can be made inside an
    // argument list.
    std::string Input(const std::string& name, const std::string& bytes) const {
        WriteBytes(files_.File(name), bytes);
        return files_.File(name);
    }

    ScratchFolder files_{"progress files"};
    ScratchFolder results_{"progress results"};
};

// A terminal turns each line end into CR LF on its way to the reader.
std::string WithPlainLineEnds(std::string text) {
    // Each pass erases only the CR of the first CR LF left, so bare CRs, which the progress line
    // writes itself, stay in place.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// One batch of three CIFs, the middle one failing, is run with two jobs at a time, once on a
// pseudo-terminal and once on a pipe.
TEST_F(SubmitProgressTest, ProgressLineOnlyOnATerminal) {
    const std::string ins = Input("job.ins", "BOND ALL\n");
    // The comment line makes the server's tool leave no result for b.cif, which gives the failure
    // message below.
    const std::string failing = Input("b.cif", "data_b\n# STANDIN FAULT no-output\n");
    const std::vector<std::string> cifs = {Input("a.cif", "data_a\n"), failing,
                                           Input("c.cif", "data_c\n")};
    const std::string failure = failing +
                                ": the tool left no result file (MOGUL_OUTPUT_FAILED): it may have "
                                "crashed, been stopped at the server's time limit or by a stop of "
                                "the server, or not accepted the instructions; the server's log "
                                "has the reason\n";
    // The last counter counts the failed structure as done as well.
    const std::string last = "3/3 done, 1 failed, 0 running";
    const struct {
        const char* name;
        bool terminal;
    } cases[] = {{"terminal", true}, {"pipe", false}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--host", "127.0.0.1", "--port",
                                              std::to_string(port_), ins};
        arguments.insert(arguments.end(), cifs.begin(), cifs.end());
        // Each case writes to its own output folder, so the second run finds no results left by
        // the first.
        arguments.insert(arguments.end(), {"--out-dir", results_.File(c.name), "-j", "2"});
        testing::ProgramRun run = testing::RunProgram(QUARNELLE_SUBMIT_PATH, arguments, c.terminal);
        EXPECT_EQ(run.status, client::kExitOutputFailed) << c.name << ": " << run.output;
        std::string output = WithPlainLineEnds(run.output);
        if (c.terminal) {
            // Nothing is written ahead of the first counter, which already starts with a CR.
            EXPECT_EQ(output.find("\r0/3 done, 0 failed, 1 running"), 0u) << output;
            EXPECT_NE(output.find("\r" + last), std::string::npos) << output;
            // Wiped before the failures are listed, which then stand alone,
            // followed by the closing line.
            const std::string end = " \r" + failure + "2 done, 1 failed in ";
            // The search starts from the end, so it finds the last wipe, the one just before the
            // closing line.
            const std::size_t at = output.rfind(end);
            ASSERT_NE(at, std::string::npos) << output;
            EXPECT_NE(output.find(" s; results in " + results_.File(c.name) + "\n", at),
                      std::string::npos)
                << output;
        } else {
            // On a pipe nothing but the failure is written: no counters and no closing line.
            EXPECT_EQ(output, failure);
        }
    }
}

// With no server there and --wait 1, the job first shows as waiting, then ends failed with the
// status for a failed connection.
TEST_F(SubmitProgressTest, ProgressLineCountsJobsWaitingForTheServer) {
    // Nobody listens there.
    std::vector<std::string> arguments = {
        "--host", "127.0.0.1", "--port", std::to_string(testing::FreePort()), "--wait", "1"};
    arguments.insert(arguments.end(), {Input("job.ins", "BOND ALL\n"), Input("a.cif", "data_a\n"),
                                       "--out-dir", results_.File("out")});
    testing::ProgramRun run = testing::RunProgram(QUARNELLE_SUBMIT_PATH, arguments, true);
    EXPECT_EQ(run.status, client::kExitConnectFailed) << run.output;
    EXPECT_NE(run.output.find("\r0/1 done, 0 failed, 0 running, 1 waiting for the server"),
              std::string::npos)
        << run.output;
    // The job that never reached the server still ends counted as done and as failed.
    EXPECT_NE(run.output.find("\r1/1 done, 1 failed, 0 running "), std::string::npos) << run.output;
}

}  // namespace
}  // namespace quarnelle
