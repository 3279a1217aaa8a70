#include "server/mogul_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "client/job_client.h"
#include "platform/files.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using client::SplitLines;
using testing::AsWrittenInTextMode;
using testing::ListFolder;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::StandInToolPath;
using testing::WriteBytes;

// Turns pieces into their sizes so that a split can be compared as a plain list of numbers, such
// as {254, 254, 93}.
std::vector<std::size_t> Lengths(const std::vector<std::string>& pieces) {
    std::vector<std::size_t> lengths;
    for (const std::string& piece : pieces) lengths.push_back(piece.size());
    return lengths;
}

// The whole result, read as a session reads it.
std::vector<std::string> ResultOf(CMogul& job) {
    std::vector<std::string> pieces;
    // Pulls pieces until NextResultPiece returns false. The expectation after the loop then checks
    // that the job itself counts the result as fully read.
    for (std::string piece; job.NextResultPiece(piece);) pieces.push_back(piece);
    EXPECT_TRUE(job.ResultReadToEnd());
    return pieces;
}

// The work folder may keep only the session log between jobs.
void ExpectNoWorkFiles(const ScratchFolder& work) {
    for (const std::string& name : ListFolder(work.path())) {
        // An empty folder passes. Any file other than the session log fails, and the message names
        // it.
        EXPECT_EQ(name, CMogul::kLogFileName) << "left in the work folder: " << name;
    }
}

class MogulJobTest : public ::testing::Test {
  protected:
    // A space in the folder name checks that paths stay whole everywhere.
    ScratchFolder work_{"work folder"};
    ScratchFolder record_{"record"};

    // The guard off, as a site turns it off: these jobs give the stand-in
    // its orders, and odd bytes, in instruction lines the guard refuses.
    static void Unguard(CMogul& job, CMogul::Rules rules = CMogul::Rules()) {
        // Rules is taken by value, so a caller's other settings, such as a time limit, are kept
        // while only the guard is switched off.
        rules.guardInstructions = false;
        job.SetRules(rules);
    }

    void AddCif(CMogul& job, const std::string& fixture) {
        // Feeds the fixture one line at a time, as a client would send it.
        for (const std::string& line : SplitLines(ReadBytes(testing::FixturePath(fixture)))) {
            job.AddCifLine(line.c_str());
        }
    }
};

TEST_F(MogulJobTest, NormalJobWritesInputsExactlyAndReadsTheResult) {
    CMogul job(StandInToolPath(), work_.path());
    Unguard(job);
    // The printf-style %d and %s and the last line without a line feed check that lines are
    // written byte for byte, neither formatted nor completed.
    std::vector<std::string> instructions = {
        "BOND ALL\n", "CONFIG OUTPUT FORMAT CSV\n", "STANDIN RECORD " + record_.path() + "\n",
        "a line with %d and %s\n", "last line without line feed"};
    for (const std::string& line : instructions) job.AddInsLine(line.c_str());
    AddCif(job, "paracetamol_methanol_cod7103910.cif");

    ASSERT_EQ(job.Execute(), CMogul::kDone);

    // The job puts two lines naming its own CIF and result files in the work folder ahead of the
    // client's lines. The comparison allows for line feeds changing when a file is written in text
    // mode.
    std::string expectedIns =
        "MOGUL MOLECULE FILE " + platform::JoinPath(work_.path(), "mogul.cif") + "\n" +
        "MOGUL OUTPUT FILE " + platform::JoinPath(work_.path(), "result.txt") + "\n";
    for (const std::string& line : instructions) expectedIns += line;
    EXPECT_EQ(ReadBytes(record_.File("mogul.ins")), AsWrittenInTextMode(expectedIns));
    EXPECT_EQ(ReadBytes(record_.File("mogul.cif")),
              AsWrittenInTextMode(
                  ReadBytes(testing::FixturePath("paracetamol_methanol_cod7103910.cif"))));
    // The recorded argv is one argument per line: the tool, "-ins", then the instruction file. A
    // work folder whose name has a space therefore still arrives as one argument.
    EXPECT_EQ(
        ReadBytes(record_.File("argv.txt")),
        StandInToolPath() + "\n-ins\n" + platform::JoinPath(work_.path(), "mogul.ins") + "\n");

    // 26 atom sites give a header and 26 rows, each a whole line.
    const std::vector<std::string> result = ResultOf(job);
    // 27 is 1 header line plus 26 rows.
    ASSERT_EQ(result.size(), 27u);
    for (const std::string& line : result) EXPECT_EQ(line.back(), '\n');
    ExpectNoWorkFiles(work_);
}

// What the runner below was handed; a runner is a plain function, so this is global.
struct RunnerCall {
    std::string toolPath;
    std::string instructionFile;
    bool cifPresent;  // the job's files are in place while the tool runs
};
// Global because a runner is a plain function. Each test that uses it clears it first.
std::vector<RunnerCall> runnerCalls;

// Acts as the tool: writes two rows where the instruction file asks for the result.
platform::ToolRun RecordingRunner(const std::string& toolPath, const std::string& instructionFile,
                                  const platform::ToolLimits&) {
    // The folder comes from the instruction file's parent, so the runner checks for the CIF and
    // writes the result right where the job looks for them.
    const std::string folder = std::filesystem::path(instructionFile).parent_path().string();
    runnerCalls.push_back(
        {toolPath, instructionFile,
         std::filesystem::exists(platform::JoinPath(folder, CMogul::kCifFileName))});
    WriteBytes(platform::JoinPath(folder, CMogul::kResultFileName), "row 1\nrow 2\n");
    platform::ToolRun run;
    // Only the end kind is set; every other field keeps its default, which is enough for a normal
    // exit.
    run.end = platform::ToolEnd::kExited;
    return run;
}

TEST_F(MogulJobTest, RunsTheToolThroughTheRunnerItIsGiven) {
    // Clears calls left over from any earlier test in the same process.
    runnerCalls.clear();
    // No program has this name: only the runner given can make the job succeed.
    const std::string toolPath = work_.File("no such tool.exe");
    // The third argument replaces the default way of starting the tool, so the path is only passed
    // along and never executed.
    CMogul job(toolPath, work_.path(), RecordingRunner);
    job.AddInsLine("BOND ALL\n");
    job.AddCifLine("data_x\n");

    ASSERT_EQ(job.Execute(), CMogul::kDone);

    ASSERT_EQ(runnerCalls.size(), 1u);
    EXPECT_EQ(runnerCalls[0].toolPath, toolPath);
    EXPECT_EQ(runnerCalls[0].instructionFile, platform::JoinPath(work_.path(), "mogul.ins"));
    EXPECT_TRUE(runnerCalls[0].cifPresent);
    // The runner's two lines come back as two pieces, each a whole line.
    EXPECT_EQ(ResultOf(job), (std::vector<std::string>{"row 1\n", "row 2\n"}));
    ExpectNoWorkFiles(work_);
}

TEST_F(MogulJobTest, ToolIsStartedInTheServersFolderNotTheWorkFolder) {
    CMogul job(StandInToolPath(), work_.path());
    Unguard(job);
    job.AddInsLine(("STANDIN RECORD " + record_.path() + "\n").c_str());
    job.AddCifLine("data_x\n");
    ASSERT_EQ(job.Execute(), CMogul::kDone);
    EXPECT_EQ(ReadBytes(record_.File("cwd.txt")), std::filesystem::current_path().string());
}

enum class Tool { kStandIn, kStandInInFolderWithSpaces, kNoProgram, kEmptyPath };

struct OutcomeCase {
    const char* name;
    bool withInstructions;
    bool withCif;
    const char* fault;  // instruction line choosing the stand-in's behaviour
    Tool tool;
    int expected;
    // A value of -1 skips the result check. Otherwise it is the number of pieces ResultOf must
    // return.
    int resultLines;  // -1: not looked at
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class MogulJobOutcome : public MogulJobTest, public ::testing::WithParamInterface<OutcomeCase> {
  protected:
    std::string ToolPath(Tool tool) {
        switch (tool) {
            case Tool::kStandIn:
                return StandInToolPath();
            case Tool::kStandInInFolderWithSpaces: {
                std::string copy =
                    installed_.File(std::filesystem::path(StandInToolPath()).filename().string());
                std::filesystem::copy_file(StandInToolPath(), copy);
                std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
                return copy;
            }
            case Tool::kNoProgram:
                return work_.File("no such program.exe");
            case Tool::kEmptyPath:
                // Leaves the switch so that the empty path is returned below.
                break;
        }
        return "";
    }

    // Declared after ToolPath, but still set up before any test body calls it.
    ScratchFolder installed_{"Program Files CCDC"};
};

TEST_P(MogulJobOutcome, ReportsItsCodeAndLeavesTheWorkFolderClean) {
    const OutcomeCase& c = GetParam();
    CMogul job(ToolPath(c.tool), work_.path());
    Unguard(job);
    if (c.withInstructions) job.AddInsLine(c.fault);
    if (c.withCif) AddCif(job, "caffeine_cod2100202.cif");

    EXPECT_EQ(job.Execute(), c.expected);
    // Cases with -1 skip the result read.
    if (c.resultLines >= 0) {
        EXPECT_EQ(ResultOf(job).size(), std::size_t(c.resultLines));
    }
    ExpectNoWorkFiles(work_);
}

// Two cases are worth reading together. A non-zero exit still counts as kDone and keeps its rows.
// A crash gives kNoOutput and drops even a partial result. Missing lines, no program or an empty
// path all stop the job before a result exists.
INSTANTIATE_TEST_SUITE_P(
    All, MogulJobOutcome,
    ::testing::Values(OutcomeCase{"NoInstructionLines", false, true, "", Tool::kStandIn,
                                  CMogul::kNothingRun, 0},
                      OutcomeCase{"NoCifLines", true, false, "BOND ALL\n", Tool::kStandIn,
                                  CMogul::kNothingRun, 0},
                      OutcomeCase{"NoResultFile", true, true, "STANDIN FAULT no-output\n",
                                  Tool::kStandIn, CMogul::kNoOutput, 0},
                      OutcomeCase{"ToolNamesNoProgram", true, true, "BOND ALL\n", Tool::kNoProgram,
                                  CMogul::kNotStarted, 0},
                      OutcomeCase{"EmptyToolPath", true, true, "BOND ALL\n", Tool::kEmptyPath,
                                  CMogul::kNotStarted, 0},
                      OutcomeCase{"ToolPathWithSpaces", true, true, "STANDIN FAULT lines 2\n",
                                  Tool::kStandInInFolderWithSpaces, CMogul::kDone, 3},
                      OutcomeCase{"EmptyResult", true, true, "STANDIN FAULT empty\n",
                                  Tool::kStandIn, CMogul::kDone, 0},
                      OutcomeCase{"NonZeroExitStillReadsResult", true, true,
                                  "STANDIN FAULT exit 3\n", Tool::kStandIn, CMogul::kDone, 25},
                      OutcomeCase{"CrashedToolsPartialResultIsDropped", true, true,
                                  "STANDIN FAULT crash\n", Tool::kStandIn, CMogul::kNoOutput, 0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// A tool that does not finish its work: whatever it wrote is no result, and
// the job says why.
struct UnfinishedCase {
    const char* name;
    const char* fault;
    int timeLimitSeconds;
    // When set, the path of the child-id file is appended to the fault line after a space.
    bool namesChildFile;  // the fault line ends with the file for the child's process id
    platform::ToolEnd end;
    // Only a prefix is compared, because the job's message goes on after it.
    const char* problem;  // how the job's problem begins
};

void PrintTo(const UnfinishedCase& c, std::ostream* out) { *out << c.name; }

class MogulJobUnfinished : public MogulJobTest,
                           public ::testing::WithParamInterface<UnfinishedCase> {};

TEST_P(MogulJobUnfinished, DropsWhatTheToolWroteAndSaysWhy) {
    const UnfinishedCase& c = GetParam();
    const std::string childFile = record_.File("child.txt");
    CMogul job(StandInToolPath(), work_.path());
    CMogul::Rules rules;
    rules.toolTimeLimitSeconds = c.timeLimitSeconds;
    Unguard(job, rules);
    job.AddInsLine(
        (std::string(c.fault) + (c.namesChildFile ? " " + childFile : "") + "\n").c_str());
    AddCif(job, "caffeine_cod2100202.cif");

    EXPECT_EQ(job.Execute(), CMogul::kNoOutput);
    // LastRun tells how the tool ended, separately from the job's own code.
    EXPECT_EQ(job.LastRun().end, c.end);
    EXPECT_TRUE(ResultOf(job).empty());
    // rfind with position 0 is a starts-with test: it only matches the prefix at index 0.
    EXPECT_EQ(job.Problem().rfind(c.problem, 0), 0u) << job.Problem();
    // Every unfinished run must say that its output was thrown away.
    EXPECT_NE(job.Problem().find("result dropped"), std::string::npos) << job.Problem();
    ExpectNoWorkFiles(work_);
    // Whatever the tool started goes with it: it has been signalled by the
    // time the job returns, so a few seconds are plenty. One left running is
    // ended here, or it would hold the test's output open for minutes.
    if (std::filesystem::exists(childFile)) {
        const long child = std::stol(ReadBytes(childFile));
        ASSERT_GT(child, 0);
        // Polls for up to 10 s. A child still running is killed before the failure is reported, so
        // it cannot hold the test output open.
        const bool ended = testing::Eventually([child] { return testing::ProcessHasEnded(child); },
                                               std::chrono::seconds(10));
        if (!ended) testing::KillProcess(child);
        EXPECT_TRUE(ended) << "the tool's child " << child << " still runs";
    }
}

// The crash text depends on the platform, so each build expects its own message.
INSTANTIATE_TEST_SUITE_P(
    All, MogulJobUnfinished,
    ::testing::Values(
#ifdef _WIN32
        UnfinishedCase{"Crashes", "STANDIN FAULT crash", 0, false, platform::ToolEnd::kCrashed,
                       "tool ended by exception 0xC0000005 (access violation)"},
#else
        UnfinishedCase{"Crashes", "STANDIN FAULT crash", 0, false, platform::ToolEnd::kCrashed,
                       "tool ended by signal 6 (Aborted)"},
#endif
        UnfinishedCase{"HangsPastItsTimeLimit", "STANDIN FAULT hang", 1, false,
                       platform::ToolEnd::kTimedOut, "tool stopped after 1 s"},
        UnfinishedCase{"StartsAChildAndHangs", "STANDIN FAULT hang-child", 1, true,
                       platform::ToolEnd::kTimedOut, "tool stopped after 1 s"}),
    [](const ::testing::TestParamInfo<UnfinishedCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(MogulJobTest, ToolWithinItsTimeLimitFinishesAsUsual) {
    CMogul job(StandInToolPath(), work_.path());
    CMogul::Rules rules;
    // A 60 s limit is far more than this run needs, so the job ends normally and sets no problem.
    rules.toolTimeLimitSeconds = 60;
    Unguard(job, rules);
    job.AddInsLine("STANDIN FAULT lines 2\n");
    job.AddCifLine("data_x\n");
    ASSERT_EQ(job.Execute(), CMogul::kDone);
    EXPECT_EQ(ResultOf(job).size(), 3u);
    EXPECT_TRUE(job.Problem().empty()) << job.Problem();
}

// Instructions that point the tool elsewhere are refused before anything is
// written; the same instructions run where a site turned the guard off.
TEST_F(MogulJobTest, InstructionsNamingOtherFilesAreRefusedUnlessAllowed) {
    const std::string elsewhere = record_.File("written elsewhere.txt");
    // The same job is built twice, once with the guard on and once with it off, so the only
    // difference in outcome comes from the guard.
    for (bool guard : {true, false}) {
        CMogul job(StandInToolPath(), work_.path());
        CMogul::Rules rules;
        rules.guardInstructions = guard;
        job.SetRules(rules);
        job.AddInsLine("BOND ALL\n");
        job.AddInsLine(("MOGUL OUTPUT FILE " + elsewhere + "\n").c_str());
        job.AddCifLine("data_x\n");

        if (guard) {
            EXPECT_EQ(job.Execute(), CMogul::kNothingRun);
            EXPECT_TRUE(job.InstructionsRefused());
            EXPECT_EQ(job.Problem(),
                      "instruction line 2: not a command clients send: MOGUL OUTPUT FILE; "
                      "nothing run");
            // The file's absence shows the tool never ran.
            EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "the tool ran";
        } else {
            // With the guard off, the tool writes its output elsewhere, so the job finds no result
            // file and reports kNoOutput.
            EXPECT_EQ(job.Execute(), CMogul::kNoOutput);
            EXPECT_FALSE(job.InstructionsRefused());
            EXPECT_TRUE(std::filesystem::exists(elsewhere));
        }
        ExpectNoWorkFiles(work_);
    }
}

TEST_F(MogulJobTest, WorkFolderThatCannotBeMadeMeansNothingRuns) {
    // A file where the folder's parent must be stops the creation, for any user.
    WriteBytes(work_.File("a file"), "");
    CMogul job(StandInToolPath(), platform::JoinPath(work_.File("a file"), "work"));
    Unguard(job);
    job.AddInsLine(("STANDIN RECORD " + record_.path() + "\n").c_str());
    job.AddCifLine("data_x\n");
    // The failure is already known right after construction, before Execute.
    EXPECT_FALSE(job.WorkFolderReady());
    EXPECT_EQ(job.Execute(), CMogul::kNothingRun);
    EXPECT_TRUE(ListFolder(record_.path()).empty()) << "the tool ran";
}

struct PieceCase {
    const char* name;
    const char* fault;
    std::vector<std::size_t> lengths;
};

void PrintTo(const PieceCase& c, std::ostream* out) { *out << c.name; }

class MogulJobResultPieces : public MogulJobTest,
                             public ::testing::WithParamInterface<PieceCase> {};

TEST_P(MogulJobResultPieces, SplitsTheResultIntoPiecesThatJoinToTheFile) {
    const PieceCase& c = GetParam();
    CMogul job(StandInToolPath(), work_.path());
    Unguard(job);
    job.AddInsLine(c.fault);
    job.AddCifLine("data_x\n");
    ASSERT_EQ(job.Execute(), CMogul::kDone);
    const std::vector<std::string> result = ResultOf(job);
    EXPECT_EQ(Lengths(result), c.lengths);
    // A piece is a whole line or the line's remainder, or else it is full.
    for (const std::string& piece : result) {
        // Each piece ends in a line feed, or it is exactly kResultPieceLength long.
        EXPECT_TRUE(piece.back() == '\n' || piece.size() == CMogul::kResultPieceLength);
    }
}

// Worked example: a 600-character line plus its line feed is 601 bytes, split as 254 + 254 + 93.
// In the second case, 252 + LF fits in one piece of 253, and 253 + LF fills one piece of 254
// exactly. Then 254 + LF is 255 bytes, so it splits into 254 and a lone line feed of 1.
INSTANTIATE_TEST_SUITE_P(
    All, MogulJobResultPieces,
    ::testing::Values(PieceCase{"LongLine", "STANDIN FAULT line-length 600\n", {254, 254, 93}},
                      PieceCase{"AroundThePieceSize",
                                "STANDIN FAULT line-length 252 253 254\n",
                                {253, 254, 254, 1}}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

TEST_F(MogulJobTest, LinesKeepTheirLineFeedsAndTheLastMayLackOne) {
    struct {
        const char* fault;
        std::size_t lines;
        bool lastHasLineFeed;
    } cases[] = {{"STANDIN FAULT lines 2\n", 3, true},
                 {"STANDIN FAULT no-final-newline\n", 4, false}};
    for (const auto& c : cases) {
        CMogul job(StandInToolPath(), work_.path());
        Unguard(job);
        job.AddInsLine(c.fault);
        job.AddCifLine("data_x\n");
        ASSERT_EQ(job.Execute(), CMogul::kDone) << c.fault;
        const std::vector<std::string> lines = ResultOf(job);
        ASSERT_EQ(lines.size(), c.lines) << c.fault;
        // Every piece but the last must end with a line feed. Only the last is checked separately.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].back(), '\n');
        EXPECT_EQ(lines.back().back() == '\n', c.lastHasLineFeed) << c.fault;
    }
}

TEST_F(MogulJobTest, LeftoverWorkFilesAreDeletedWhenAJobStartsAndEnds) {
    // Plants stale work files as if an earlier job had left them.
    for (const char* name : {"mogul.ins", "mogul.cif", "result.txt"})
        WriteBytes(work_.File(name), "old");
    {
        CMogul job(StandInToolPath(), work_.path());
        // Just constructing the job has already removed them.
        ExpectNoWorkFiles(work_);
        // Written after construction, so only the job's destructor can remove it.
        WriteBytes(work_.File("result.txt"), "left by a crashed tool");
    }
    ExpectNoWorkFiles(work_);
}

TEST_F(MogulJobTest, OpenLogTruncatesTheSessionLog) {
    // Earlier content in the log must be replaced, not appended to.
    WriteBytes(work_.File("TarnisLog.txt"), "an earlier session");
    CMogul job(StandInToolPath(), work_.path());
    job.OpenLog();
    ASSERT_NE(job.Log(), nullptr);
    // Writes through the stream that Log returns. CloseLog must flush it before the file is read.
    std::fputs("new", job.Log());
    job.CloseLog();
    EXPECT_EQ(ReadBytes(work_.File("TarnisLog.txt")), "new");
}

}  // namespace
}  // namespace quarnelle
