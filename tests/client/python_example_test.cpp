// docs/examples: the Python script runs a batch with the real
// quarnelle-submit against the stand-in and reads its summary.csv; the
// example instruction files, comments and all, are jobs the server takes.
// POSIX only: the script runs under Debian's python3.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// QUARNELLE_EXAMPLES_DIR is given at build time; the example files are used from there as they
// are.
std::string Example(const std::string& name) {
    return platform::JoinPath(QUARNELLE_EXAMPLES_DIR, name);
}

class ExamplesTest : public testing::ServerTest {
  protected:
    // Host and port together in one --host argument, with no separate --port.
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }

    // Runs the Python example with `submit` as its quarnelle-submit.
    testing::ProgramRun RunScript(const std::string& submit, const std::string& out,
                                  const std::vector<std::string>& jobs) const {
        // The script's own options come first, then the jobs: an instruction file followed by its
        // CIFs.
        std::vector<std::string> arguments = {
            Example("batch_summary.py"), "--submit", submit, "--host", Server(), "--out-dir", out};
        arguments.insert(arguments.end(), jobs.begin(), jobs.end());
        // A pipe, so standard output and error reach the test mixed in one text.
        return testing::RunProgram("/usr/bin/python3", arguments, false);
    }

    // A quarnelle-submit as far as the script can tell: a shell script that
    // does what `body` says, with the --out-dir folder in $out.
    std::string FakeSubmit(const std::string& name, const std::string& body) const {
        // The shell loop walks every argument and keeps the one after --out-dir in $out, and only
        // then does the body run. The 0700 mode lets the script run the file.
        const std::string path = files_.File(name);
        testing::WriteBytes(path,
                            "#!/bin/sh\n"
                            "while [ $# -gt 0 ]; do\n"
                            "  if [ \"$1\" = --out-dir ]; then out=$2; fi\n"
                            "  shift\n"
                            "done\n" +
                                body + "\n");
        ::chmod(path.c_str(), 0700);
        return path;
    }

    testing::ScratchFolder files_{"examples"};
};

// A summary.csv row for the Python example; `cells` from the flag on.
std::string SummaryRow(const std::string& cif, const std::string& cells) {
    // The CIF goes into the first column, ahead of the other cells as given.
    return cif + "," + cells + "\n";
}

// The heading the stale and hostile summaries start with.
const char kSummaryHeader[] = "cif,flag,atoms,kind,value,mean,sd,z,hits,atom_indices,message\n";

// Both example instruction files go to the server unchanged with one fixture CIF. A success status
// and a line on standard error naming the CIF show that the server took each one.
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
    // A CIF with nothing but a data block; it must end up with nothing flagged and so without a
    // heading.
    const std::string quiet = files_.File("quiet.cif");
    testing::WriteBytes(quiet, "data_quiet\n");
    const std::string caffeine = FixturePath("caffeine_cod2100202.cif");
    const std::string out = files_.File("results");
    testing::ProgramRun run = testing::RunProgram(
        "/usr/bin/python3",
        {Example("batch_summary.py"), "--submit", QUARNELLE_SUBMIT_PATH, "--host", Server(),
         "--out-dir", out, Example("geometry-check.ins"), caffeine, quiet},
        false);
    // A status of 0 means the script read a summary and finished.
    ASSERT_EQ(run.status, 0) << run.output;
    // The structure, then its fragments by label, then the count.
    const std::size_t heading = run.output.find(caffeine + "\n");
    ASSERT_NE(heading, std::string::npos) << run.output;
    // Flag and kind are printed in padded columns, so the spacing is part of what is matched.
    EXPECT_NE(run.output.find("  unusual   TORSION  ", heading), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  few hits  ANGLE    ", heading), std::string::npos) << run.output;
    // A label read from the caffeine fixture, which shows that fragments are printed by label and
    // not only by index.
    EXPECT_NE(run.output.find(" O11 ", heading), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(quiet + "\n"), std::string::npos) << run.output;
    // Two structures went in, and only the quiet one has nothing flagged.
    EXPECT_NE(run.output.find("1 of 2 structures with nothing flagged\n"), std::string::npos)
        << run.output;
}

// Before each case a summary.csv with the marker labels OLD1 and OLD2 is left in the output
// folder. The script must report why it read no summary, and print nothing from the old one.
TEST_F(ExamplesTest, PythonScriptNeverReadsASummaryThisRunDidNotWrite) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string caffeine = FixturePath("caffeine_cod2100202.cif");
    // The cases: quarnelle-submit refusing a batch with a missing CIF (status 2), a submit that
    // exits 7, one that kills itself with SIGINT, which shows as 128 + 2, and a path with nothing
    // to run, which gives the shell's 127.
    const struct {
        const char* name;
        std::string submit;
        std::vector<std::string> jobs;
        int status;
        const char* says;
    } cases[] = {
        {"a batch quarnelle-submit refuses",
         QUARNELLE_SUBMIT_PATH,
         {Example("geometry-check.ins"), caffeine, files_.File("nosuch.cif")},
         client::kExitUsage,
         "refused the batch (status 2"},
        {"a failure that left summary.csv alone",
         FakeSubmit("fails.sh", "exit 7"),
         {Example("geometry-check.ins"), caffeine},
         client::kExitOutputFailed,
         "ended with status 7 and wrote no summary.csv; "},
        {"an interrupted batch",
         FakeSubmit("interrupted.sh", "kill -INT $$"),
         {Example("geometry-check.ins"), caffeine},
         128 + 2,
         "stopped by SIGINT: no summary read"},
        {"no quarnelle-submit where --submit says",
         files_.File("no such submit"),
         {Example("geometry-check.ins"), caffeine},
         127,
         "cannot run "},
    };
    for (const auto& c : cases) {
        const std::string out = files_.File(std::string("stale ") + c.name);
        // The folder must exist before the stale summary can be written into it.
        ASSERT_TRUE(platform::CreateFolders(out));
        const std::string stale =
            std::string(kSummaryHeader) +
            SummaryRow(caffeine, "unusual,OLD1 OLD2,BOND,1.9,1.4,0.01,50,90,1 2,");
        testing::WriteBytes(platform::JoinPath(out, "summary.csv"), stale);
        testing::ProgramRun run = RunScript(c.submit, out, c.jobs);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << ": " << run.output;
        // Any sign of the stale row means the script read a summary that this run did not write.
        EXPECT_EQ(run.output.find("OLD1"), std::string::npos) << c.name << ": " << run.output;
        // No Python traceback: each failure has to be reported in the script's own words.
        EXPECT_EQ(run.output.find("Traceback"), std::string::npos) << c.name << ": " << run.output;
        EXPECT_EQ(run.output.find("structures with nothing flagged"), std::string::npos)
            << c.name << ": " << run.output;
    }
}

// The fake submit only copies a prepared summary into $out, so the script prints exactly these
// cells.
TEST_F(ExamplesTest, PythonScriptPrintsHostileCellsEscaped) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    // A CIF name with a right-to-left override, labels that would clear the
    // screen, a message with a C1 control sequence introducer, a bell and an
    // isolate that is never closed.
    const std::string cif = "evil\xe2\x80\xae.cif";
    const std::string cells =
        std::string(kSummaryHeader) +
        SummaryRow(cif, "unusual,C1\x1b[2J C2,BOND,1.500,1.400,0.010,10.00,90,1 2,") +
        SummaryRow(cif,
                   "error,,,,,,,,,\"bad\xc2\x9b"
                   "31m\x07 text\xe2\x81\xa6 end\"");
    const std::string prepared = files_.File("hostile.csv");
    testing::WriteBytes(prepared, cells);
    const std::string submit =
        FakeSubmit("hostile.sh", "mkdir -p \"$out\" && cp '" + prepared + "' \"$out/summary.csv\"");
    testing::ProgramRun run =
        RunScript(submit, files_.File("hostile"), {Example("geometry-check.ins"), cif});
    ASSERT_EQ(run.status, 0) << run.output;
    // Every hostile character must come out as a visible escape, and the count line shows that the
    // one structure was flagged.
    for (const char* escaped :
         {"evil\\u202e.cif\n", "C1\\x1b[2J C2", "bad\\x9b31m\\x07 text\\u2066 end",
          "0 of 1 structures with nothing flagged"}) {
        EXPECT_NE(run.output.find(escaped), std::string::npos) << escaped << "\n" << run.output;
    }
    // None of the raw bytes may reach the output at all.
    for (const char* raw : {"\x1b", "\x07", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6"}) {
        EXPECT_EQ(run.output.find(raw), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace quarnelle
