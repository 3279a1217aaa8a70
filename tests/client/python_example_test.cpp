// docs/examples: the Python script runs a batch with the real
// quarnelle-submit against the stand-in and reads its summary.csv; the
// example instruction files, comments and all, are jobs the server takes.
// POSIX only: the script runs under Debian's python3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/exit_status.h"
#include "platform/files.h"
#include "tests/client/program_run.h"
#include "tests/client/submit_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::FixturePath;

std::string Example(const std::string& name) {
    return platform::JoinPath(QUARNELLE_EXAMPLES_DIR, name);
}

class ExamplesTest : public testing::ServerTest {
  protected:
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }

    testing::ScratchFolder files_{"examples"};
};

TEST_F(ExamplesTest, InstructionFilesAreTakenAsTheyStand) {
    for (const char* name : {"geometry-check.ins", "named-fragments.ins"}) {
        testing::CommandRun run =
            testing::Submit({"--host", Server(), "--summary", Example(name),
                             FixturePath("caffeine_cod2100202.cif"), "-o", files_.File(name)});
        EXPECT_EQ(run.status, client::kExitSuccess) << name << ": " << run.err;
        EXPECT_NE(run.err.find("caffeine_cod2100202.cif: "), std::string::npos) << run.err;
    }
}

TEST_F(ExamplesTest, PythonScriptListsTheFlaggedFragmentsOfABatch) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string quiet = files_.File("quiet.cif");
    testing::WriteBytes(quiet, "data_quiet\n");
    const std::string caffeine = FixturePath("caffeine_cod2100202.cif");
    const std::string out = files_.File("results");
    testing::ProgramRun run = testing::RunProgram(
        "/usr/bin/python3",
        {Example("batch_summary.py"), "--submit", QUARNELLE_SUBMIT_PATH, "--host", Server(),
         "--out-dir", out, Example("geometry-check.ins"), caffeine, quiet},
        false);
    ASSERT_EQ(run.status, 0) << run.output;
    // The structure, then its fragments by label, then the count.
    const std::size_t heading = run.output.find(caffeine + "\n");
    ASSERT_NE(heading, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  unusual   TORSION  ", heading), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  few hits  ANGLE    ", heading), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" O11 ", heading), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(quiet + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 of 2 structures with nothing flagged\n"), std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace quarnelle
