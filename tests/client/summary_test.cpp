// --summary and --report against a real server with the stand-in tool,
// whose ANGLE, TORSION and RING rows include deliberately unusual ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/exit_status.h"
#include "client/job_client.h"
#include "client/summary_csv.h"
#include "platform/files.h"
#include "protocol/frame.h"
#include "tests/client/fake_server.h"
#include "tests/client/submit_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::CommandRun;
using testing::FixturePath;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::Submit;
using testing::WriteBytes;

const char kEveryKind[] =
    "MOGUL OUTPUT DISTRIBUTION ALL ON\nBOND ALL\nANGLE ALL\nTORSION ALL\nRING ALL\n"
    "CONFIG OUTPUT FORMAT CSV\n";

// Split at commas outside double quotes; "" in quotes is one quote.
std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '"' && quoted && i + 1 < row.size() && row[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (row[i] == '"') {
            quoted = !quoted;
        } else if (row[i] == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += row[i];
        }
    }
    return fields;
}

std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Rows of the stand-in's CSV result that a check must flag as unusual:
// read here by position, as the stand-in writes them.
std::size_t UnusualRowsOf(const std::string& result) {
    std::size_t unusual = 0;
    const std::vector<std::string> lines = client::SplitLines(result);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Fields(WithoutLineEnd(lines[i]));
        if (f.size() > 7 && !f[7].empty() && std::atof(f[3].c_str()) >= 5 &&
            std::atof(f[7].c_str()) > 2.0) {
            ++unusual;
        }
    }
    return unusual;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
        ++count;
    }
    return count;
}

class SummaryTest : public testing::ServerTest {
  protected:
    std::vector<std::string> To() const {
        return {"--host", "127.0.0.1", "--port", std::to_string(port_)};
    }

    ScratchFolder files_{"summary files"};
    ScratchFolder results_{"summary results"};
};

// Runs the same job three ways against the running server: plain, with --summary, and with
// --report. Each time, standard output must stay byte-for-byte what the plain run printed, so the
// summary and the page only add to stderr or to a separate file.
TEST_F(SummaryTest, SingleJobSummaryNamesAtomsByLabelAndLeavesTheResultAlone) {
    const std::string ins = files_.File("job.ins");
    WriteBytes(ins, kEveryKind);
    const std::string cif = FixturePath("caffeine_cod2100202.cif");
    std::vector<std::string> plain = To();
    plain.insert(plain.end(), {ins, cif});
    // The plain run is the baseline: its stdout is the result every later variant is compared
    // with, and its stderr must be empty.
    CommandRun without = Submit(plain);
    ASSERT_EQ(without.status, client::kExitSuccess) << without.err;
    EXPECT_EQ(without.err, "");

    std::vector<std::string> summary = plain;
    summary.push_back("--summary");
    CommandRun with = Submit(summary);
    ASSERT_EQ(with.status, client::kExitSuccess) << with.err;
    // Adding --summary must not touch stdout; the whole summary goes to stderr.
    EXPECT_EQ(with.out, without.out);
    // Caffeine's atoms 5, 6, 7 are N3... by the CIF's own order: labels, not numbers.
    EXPECT_EQ(with.err.rfind(cif + ": 76 fragments; ", 0), 0u) << with.err;
    EXPECT_NE(with.err.find("unusual, most unusual first:"), std::string::npos) << with.err;
    EXPECT_NE(with.err.find("fewer than 5 hits (their z means little):"), std::string::npos);
    EXPECT_NE(with.err.find("TORSION"), std::string::npos) << with.err;
    EXPECT_NE(with.err.find("O11"), std::string::npos) << with.err;
    // Numeric atom indices such as "1 2" must not appear in the summary.
    EXPECT_EQ(with.err.find(" 1 2 "), std::string::npos) << with.err;

    // A single job's page: no overview, one histogram per card.
    const std::string report = results_.File("caffeine.html");
    std::vector<std::string> reported = plain;
    reported.insert(reported.end(), {"--report", report});
    CommandRun page = Submit(reported);
    ASSERT_EQ(page.status, client::kExitSuccess) << page.err;
    // Writing the page must not change stdout either.
    EXPECT_EQ(page.out, without.out);
    const std::string html = ReadBytes(report);
    EXPECT_EQ(html.find("id=\"overview\""), std::string::npos);
    EXPECT_NE(html.find("<h2>" + cif + "</h2>"), std::string::npos);
    // At least one card, and exactly one histogram per card, so the two counts must be equal.
    EXPECT_NE(Count(html, "<figure class=\"card"), 0u);
    EXPECT_EQ(Count(html, "<figure class=\"card"), Count(html, "<svg class=\"histogram\""));

    // A page that cannot be written costs the result nothing.
    reported.back() = platform::JoinPath(results_.File("missing"), "caffeine.html");
    CommandRun unwritten = Submit(reported);
    // The run fails with kExitCannotWrite, yet stdout still carries the full result.
    EXPECT_EQ(unwritten.status, client::kExitCannotWrite) << unwritten.err;
    EXPECT_EQ(unwritten.out, without.out);
    EXPECT_NE(unwritten.err.find("cannot write " + reported.back()), std::string::npos)
        << unwritten.err;

    // The limits change the choice: nothing is above 50.
    summary.insert(summary.end(), {"--z-limit", "50", "--min-hits", "0"});
    CommandRun loose = Submit(summary);
    ASSERT_EQ(loose.status, client::kExitSuccess) << loose.err;
    // Only those with no hit or one are left: they have no z to judge at all.
    EXPECT_EQ(loose.err.rfind(cif + ": 76 fragments; 0 unusual (|z| > 50.0), 5 with fewer than 2 "
                                    "hits, 0 errors\n",
                              0),
              0u)
        << loose.err;
}

// Runs four structures as one batch: one clean, one failing and two flagged. It checks the counts
// line and then every row of summary.csv against the per-structure CSVs written in --out-dir.
TEST_F(SummaryTest, BatchSummaryCsvHasEveryFlaggedFragmentOfEveryStructure) {
    const std::string ins = files_.File("job.ins");
    WriteBytes(ins, kEveryKind);
    const std::string caffeine = FixturePath("caffeine_cod2100202.cif");
    const std::string lidocaine = FixturePath("lidocaine_menthol_cod1502677.cif");
    // No atoms: three ordinary rows of each kind, nothing to flag.
    const std::string quiet = files_.File("quiet.cif");
    WriteBytes(quiet, "data_quiet\n");
    const std::string failing = files_.File("failing.cif");
    WriteBytes(failing, "data_f\n# STANDIN FAULT no-output\n");
    const std::string out = results_.File("batch");
    std::vector<std::string> arguments = To();
    arguments.insert(arguments.end(),
                     {ins, caffeine, quiet, failing, lidocaine, "--out-dir", out, "--summary"});
    CommandRun run = Submit(arguments);
    // A single structure without a result makes the whole batch exit with kExitOutputFailed, even
    // though the summary is still written.
    EXPECT_EQ(run.status, client::kExitOutputFailed) << run.err;
    const std::string summaryPath = platform::JoinPath(out, "summary.csv");
    // The four structures split as 2 flagged (caffeine, lidocaine), 1 without flags (quiet) and 1
    // without a result (failing).
    EXPECT_NE(run.err.find("2 of 4 structures with flagged fragments, 1 without, 1 without a "
                           "result; see " +
                           summaryPath + "\n"),
              std::string::npos)
        << run.err;

    const std::vector<std::string> rows = client::SplitLines(ReadBytes(summaryPath));
    ASSERT_FALSE(rows.empty());
    // SplitLines keeps line ends, hence the "\n" after the header.
    EXPECT_EQ(rows[0], std::string(client::kSummaryCsvHeader) + "\n");
    // Per structure in the order of the command line: its rows together,
    // unusual ones first by falling |z|, then those with few hits.
    std::vector<std::string> order;
    std::size_t caffeineUnusual = 0;
    std::size_t lidocaineUnusual = 0;
    // lastZ starts above any real |z| and is reset whenever the flag column changes. The
    // falling-|z| check therefore only applies within each run of "unusual" rows.
    double lastZ = 1e9;
    std::string lastFlag;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = Fields(WithoutLineEnd(rows[i]));
        // Every row has 11 cells. Rows with no values, such as "no result", keep their empty
        // cells.
        ASSERT_EQ(f.size(), 11u) << rows[i];
        // A structure is appended only when it differs from the previous row's. A structure whose
        // rows were split apart would appear twice and fail the comparison at the end.
        if (order.empty() || order.back() != f[0]) order.push_back(f[0]);
        if (f[1] != lastFlag) lastZ = 1e9;
        lastFlag = f[1];
        if (f[1] == "unusual") {
            const double z = std::atof(f[7].c_str());
            EXPECT_GT(z, 2.0) << rows[i];
            EXPECT_LE(z, lastZ) << rows[i];
            lastZ = z;
            // Rows that do not belong to caffeine count for lidocaine, because the failing
            // structure only ever yields "no result" rows.
            ++(f[0] == caffeine ? caffeineUnusual : lidocaineUnusual);
        } else if (f[1] == "few hits") {
            // In the summary CSV the hit count is cell 8, and few-hits rows must be below the
            // default minimum of 5.
            EXPECT_LT(std::atof(f[8].c_str()), 5) << rows[i];
        } else {
            EXPECT_EQ(f[1], "no result") << rows[i];
            EXPECT_EQ(f[0], failing);
        }
        if (f[0] == caffeine && f[1] != "no result") {
            // Labels of caffeine's sites, e.g. "C5 C4".
            EXPECT_NE(f[2].find_first_of("CNOH"), std::string::npos) << rows[i];
            // The labels cell must start with an element letter, which rules out a cell that
            // begins with numeric indices.
            EXPECT_EQ(f[2].find_first_of("CNOH"), 0u) << rows[i];
        }
    }
    // The quiet structure has nothing flagged, so it contributes no rows and is absent from the
    // order.
    EXPECT_EQ(order, (std::vector<std::string>{caffeine, failing, lidocaine}));
    // Each structure's count of unusual rows must match an independent reading of its own CSV,
    // named after the CIF with .csv in --out-dir.
    EXPECT_EQ(caffeineUnusual,
              UnusualRowsOf(ReadBytes(platform::JoinPath(out, "caffeine_cod2100202.csv"))));
    EXPECT_EQ(
        lidocaineUnusual,
        UnusualRowsOf(ReadBytes(platform::JoinPath(out, "lidocaine_menthol_cod1502677.csv"))));
    // This keeps the comparison above from passing trivially as 0 == 0.
    EXPECT_GT(caffeineUnusual, 0u);
}

TEST_F(SummaryTest, SummaryAndReportRefuseWhatTheyWouldOverwriteOrMisuse) {
    const std::string ins = files_.File("job.ins");
    WriteBytes(ins, kEveryKind);
    // A result for Summary.cif would land in --out-dir under a name that differs from summary.csv
    // only in case.
    const std::string summaryCif = files_.File("Summary.cif");
    WriteBytes(summaryCif, "data_s\n");
    const std::string cif = FixturePath("caffeine_cod2100202.cif");
    // A refined CIF of the user's own, which no output may replace.
    const std::string own = files_.File("refined.cif");
    const std::string ownBytes = ReadBytes(cif);
    WriteBytes(own, ownBytes);
    // The path reaches refined.cif through ".", so a plain string comparison with own would not
    // match it.
    const std::string spelledOtherwise =
        platform::JoinPath(platform::JoinPath(files_.path(), "."), "refined.cif");
    const std::string page = results_.File("page.html");
    const std::string out = results_.File("refused");
    // Each case gives a label for failure messages, the arguments that follow host and port, and
    // text the error must contain.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* mention;
    } cases[] = {
        {"a result named summary.csv",
         {ins, summaryCif, "--out-dir", out, "--summary"},
         "which --summary writes"},
        {"a report over the instructions",
         {ins, cif, "--out-dir", out, "--report", ins},
         "would replace"},
        {"a single job's -o over its CIF", {ins, own, "-o", spelledOtherwise}, "would replace"},
        {"a single job's report over its CIF",
         {ins, own, "--report", spelledOtherwise},
         "would replace the CIF"},
        {"a single job's report over its instructions",
         {ins, own, "--summary", "--report", ins},
         "would replace the instruction file"},
        {"-o and --report one file", {ins, own, "-o", page, "--report", page}, "the same file"},
        {"a batch's report as its summary",
         {ins, cif, "--out-dir", out, "--summary", "--report",
          platform::JoinPath(out, "summary.csv")},
         "would replace"},
        {"limits without a summary", {ins, cif, "--z-limit", "3"}, "--z-limit"},
        {"a z limit that is no number", {ins, cif, "--summary", "--z-limit", "two"}, "--z-limit"},
        {"negative hits", {ins, cif, "--summary", "--min-hits", "-1"}, "--min-hits"},
        {"a summary of no job", {"--server-version", "--summary"}, "--summary"},
    };
    // Every case must be refused with kExitUsage before anything is written: neither the out
    // folder nor the page may appear.
    for (const auto& c : cases) {
        std::vector<std::string> arguments = To();
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, client::kExitUsage) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.mention), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(platform::PathExists(out)) << c.name;
        EXPECT_FALSE(platform::PathExists(page)) << c.name;
    }
    // After all the refusals, both input files still hold their original bytes.
    EXPECT_EQ(ReadBytes(ins), kEveryKind);
    EXPECT_EQ(ReadBytes(own), ownBytes);
}

// Checks that a result with no fragments is never reported as clean, whether the job runs alone or
// in a batch.
TEST_F(SummaryTest, AResultWithNoFragmentsIsNothingCheckedNeverClean) {
    const std::string ins = files_.File("job.ins");
    WriteBytes(ins, kEveryKind);
    const std::string empty = files_.File("empty.cif");
    WriteBytes(empty, "data_e\n# STANDIN FAULT empty\n");
    std::vector<std::string> single = To();
    single.insert(single.end(), {ins, empty, "--summary"});
    CommandRun run = Submit(single);
    // An empty result exits kExitNothingChecked, not success.
    EXPECT_EQ(run.status, client::kExitNothingChecked) << run.err;
    EXPECT_EQ(run.err.rfind(empty + ": no fragments in the result: nothing was checked\n", 0), 0u)
        << run.err;

    // In a batch: its own count and row, never among those without flags.
    const std::string cif = FixturePath("caffeine_cod2100202.cif");
    const std::string out = results_.File("batch");
    std::vector<std::string> batch = To();
    batch.insert(batch.end(), {ins, cif, empty, "--out-dir", out, "--summary"});
    run = Submit(batch);
    // The batch still exits kExitNothingChecked, even though caffeine itself was checked.
    EXPECT_EQ(run.status, client::kExitNothingChecked) << run.err;
    const std::string summaryPath = platform::JoinPath(out, "summary.csv");
    EXPECT_NE(run.err.find("1 of 2 structures with flagged fragments, 0 without, 1 with nothing "
                           "checked; see " +
                           summaryPath),
              std::string::npos)
        << run.err;
    // The row carries the flag "nothing checked", nine empty cells and the message.
    EXPECT_NE(ReadBytes(summaryPath)
                  .find(empty + ",nothing checked,,,,,,,,,no fragments in the result: nothing "
                                "was checked\n"),
              std::string::npos);
}

// Checks that a stale summary or report from an earlier run never survives to pass for this run's.
TEST_F(SummaryTest, AnEarlierRunsSummaryNeverPassesForThisRuns) {
    const std::string ins = files_.File("job.ins");
    WriteBytes(ins, kEveryKind);
    const std::string cif = FixturePath("caffeine_cod2100202.cif");
    const std::string out = results_.File("batch");
    const std::string summaryPath = platform::JoinPath(out, "summary.csv");
    const std::string page = results_.File("page.html");
    std::vector<std::string> arguments = To();
    arguments.insert(arguments.end(), {ins, cif, "--out-dir", out, "--summary", "--report", page});
    // The first run creates both summary.csv and the page, so there is something stale for the
    // later runs.
    ASSERT_EQ(Submit(arguments).status, client::kExitSuccess);
    ASSERT_TRUE(platform::PathExists(summaryPath));

    // The same batch without --summary leaves no summary of the run before.
    arguments = To();
    arguments.insert(arguments.end(), {ins, cif, "--out-dir", out});
    CommandRun run = Submit(arguments);
    ASSERT_EQ(run.status, client::kExitSuccess) << run.err;
    // Without --summary the old summary.csv is deleted, and stderr says so.
    EXPECT_FALSE(platform::PathExists(summaryPath));
    EXPECT_NE(run.err.find("removed " + summaryPath + " of an earlier run"), std::string::npos)
        << run.err;

    // A single job whose tool fails leaves no report of the job before.
    const std::string failing = files_.File("failing.cif");
    WriteBytes(failing, "data_f\n# STANDIN FAULT no-output\n");
    arguments = To();
    arguments.insert(arguments.end(), {ins, failing, "--report", page});
    EXPECT_EQ(Submit(arguments).status, client::kExitOutputFailed);
    // The failing job exits kExitOutputFailed, and the page from the first run is gone too.
    EXPECT_FALSE(platform::PathExists(page));
}

// A hostile or broken server that never stops sending, or sends a line
// without end, costs the client neither its memory nor its disk.
TEST_F(SummaryTest, AResultPastItsBoundsEndsTheJobAndWritesNothing) {
    // Each case gives a frame repeated 12000 times, the --max-result-size value, and the error
    // text expected.
    const struct {
        const char* name;
        std::string frame;
        const char* limit;
        const char* mention;
    } cases[] = {
        {"a result that does not end", std::string(99, 'x') + "\n", "1",
         "passed 1 MB, the most --max-result-size lets through"},
        {"a line that does not end", std::string(127, 'x'), "0",
         "a line of the result passed 1 MB"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> script{kReplySuccess};
        // Past 1 MB in either way; the client stops acknowledging long before the end.
        script.insert(script.end(), 12000, c.frame);
        script.push_back(kReplyEnd);
        // The fake server replays the script in order: a success reply, then the 12000 frames,
        // then the end reply.
        testing::FakeServer server(testing::FakeServer::kScripted, script);
        const std::string ins = files_.File("job.ins");
        WriteBytes(ins, "BOND ALL\n");
        const std::string result = results_.File("result.txt");
        CommandRun run = Submit({"--host", "127.0.0.1", "--port", std::to_string(server.port()),
                                 ins, FixturePath("caffeine_cod2100202.cif"), "-o", result,
                                 "--max-result-size", c.limit, "--summary"});
        EXPECT_EQ(run.status, client::kExitResultTooLarge) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.mention), std::string::npos) << c.name << ": " << run.err;
        // Neither the -o file nor any partial file may remain. Listing the results folder catches
        // leftovers under any name, which is why inputs live in a separate folder.
        EXPECT_FALSE(platform::PathExists(result)) << c.name;
        EXPECT_EQ(testing::ListFolder(results_.path()), std::vector<std::string>()) << c.name;
        // Fewer than 12000 acknowledgements shows that the client stopped reading partway through
        // the stream.
        EXPECT_LT(server.AcknowledgementsAfterExecute(), 12000) << c.name;
    }
}

// A path as JSON writes it: a Windows path's backslashes doubled.
std::string AsJson(const std::string& path) {
    std::string json;
    // Only backslashes are doubled; for example, C:\a\b becomes C:\\a\\b.
    for (char c : path) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return json;
}

// A script gets every fragment of every structure, labelled, from one file,
// and knows which structures have no result.
TEST_F(SummaryTest, BatchJsonHasEveryFragmentOfEveryStructureAndEachStructuresState) {
    const std::string ins = files_.File("job.ins");
    WriteBytes(ins, kEveryKind);
    const std::string caffeine = FixturePath("caffeine_cod2100202.cif");
    const std::string failing = files_.File("failing.cif");
    WriteBytes(failing, "data_f\n# STANDIN FAULT no-output\n");
    const std::string out = results_.File("batch");
    const std::string json = results_.File("all.jsonl");
    std::vector<std::string> arguments = To();
    arguments.insert(arguments.end(), {ins, caffeine, failing, "--out-dir", out, "--json", json});
    CommandRun run = Submit(arguments);
    EXPECT_EQ(run.status, client::kExitOutputFailed) << run.err;

    const std::vector<std::string> lines = client::SplitLines(ReadBytes(json));
    const std::string result = ReadBytes(platform::JoinPath(out, "caffeine_cod2100202.csv"));
    // One record per structure, then one per row of its result (the header aside).
    ASSERT_EQ(lines.size(), 1 + (client::SplitLines(result).size() - 1) + 1);
    // The first record names caffeine with data_block 2100202 and the state "read whole".
    EXPECT_EQ(lines[0].rfind("{\"record\":\"structure\",\"structure\":\"" + AsJson(caffeine) +
                                 "\",\"data_block\":\"2100202\",\"state\":\"read whole\"",
                             0),
              0u)
        << lines[0];
    std::size_t labelled = 0;
    // This loop skips the first and last records, so only fragment records are checked.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("{\"record\":\"fragment\"", 0), 0u) << lines[i];
        labelled += lines[i].find("\"labels\":[\"") != std::string::npos ? 1 : 0;
    }
    // Every fragment record must carry a non-empty labels array.
    EXPECT_EQ(labelled, lines.size() - 2);
    // The failing structure's record has a null data_block and the state "no result".
    EXPECT_NE(lines.back().find("\"structure\":\"" + AsJson(failing) +
                                "\",\"data_block\":null,"
                                "\"state\":\"no result\""),
              std::string::npos)
        << lines.back();
}

}  // namespace
}  // namespace quarnelle
