// quarnelle-submit summarize: results already on disk, in either form,
// summarised with no server, their atoms named by the CIFs given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/exit_status.h"
#include "client/job_client.h"
#include "tests/client/submit_run.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::CommandRun;
using testing::ReadBytes;
using testing::Submit;
using testing::WriteBytes;

// Runs "summarize" on results already saved, in CSV form or in the plain form, with no server. It
// checks the text summary, the JSON lines and the refusals, all through Submit in this process.
// kCif lists atom labels C1, O1 and N3, so atom indices 1 2 name C1 and O1. In kCsv the BOND row
// has a |z-score| of 5.000, above 2.0, which makes it the one unusual fragment out of two. In
// kPlain, 1.374 less 1.326, divided by 0.024, gives a z of exactly 2.
const char kCsv[] =
    "Fragment Type,Atom Indices,Query Value,Hits,Mean,Median,Standard Deviation,|z-score|,d(min)\n"
    "BOND,1 2,1.500,30,1.400,1.41,0.020,5.000,\n"
    "ANGLE,1 2 3,109.5,40,109.5,109.5,1.5,0.000,\n";
const char kPlain[] = "BOND 2 3 1.374\nSTATS 12 1.326 1.30 1.40 1.326 0.024\n";
const char kCif[] = "data_m\nloop_\n_atom_site_label\nC1\nO1\nN3\n";

class SummarizeTest : public ::testing::Test {
  protected:
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = files_.File(name);
        WriteBytes(path, bytes);
        return path;
    }

    testing::ScratchFolder files_{"summarize"};
};

TEST_F(SummarizeTest, ASavedResultIsSummarisedWithItsCifsLabelsAndNoServer) {
    const std::string result = File("m.csv", kCsv);
    // A lone result takes the lone CIF, whatever its name.
    CommandRun run = Submit({"summarize", result, "--cif", File("other.cif", kCif)});
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(run.err, "");
    // rfind with position 0 returning 0 means the output starts with this line. The CIF's name
    // does not match the result's, but it is the only CIF, so it is used.
    EXPECT_EQ(run.out.rfind(result + ": 2 fragments; 1 unusual (|z| > 2.0)", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("C1 O1  BOND"), std::string::npos) << run.out;
}

TEST_F(SummarizeTest, SeveralResultsTakeTheirCifsByNameIntoOneJsonFile) {
    const std::string labelled = File("m.csv", kCsv);
    const std::string plain = File("p.txt", kPlain);
    const std::string json = files_.File("all.jsonl");
    // m.csv is expected to take M.cif although the case differs, while p.txt has no matching CIF
    // and gets numbers only.
    CommandRun run = Submit({"summarize", "--json", json, labelled, plain, "--cif",
                             File("M.cif", kCif), File("q.cif", kCif)});
    EXPECT_EQ(run.status, client::kExitSuccess) << run.err;
    EXPECT_EQ(run.out, "");  // asked for JSON only
    const std::vector<std::string> lines = client::SplitLines(ReadBytes(json));
    // Five JSON lines come out. The first names m.csv, the second carries labels for the BOND
    // fragment, the fourth holds the note for p.txt, and the fifth is p.txt's fragment with null
    // labels.
    ASSERT_EQ(lines.size(), 5u) << ReadBytes(json);
    std::string named;  // as JSON writes it: a Windows path's backslashes doubled
    // Each backslash in the path is doubled so the expected text matches JSON string escaping.
    for (char c : labelled) named += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(lines[0].find("\"structure\":\"" + named + "\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"labels\":[\"C1\",\"O1\"]"), std::string::npos) << lines[1];
    // No CIF of its name: numbers, and a note that says why.
    EXPECT_NE(lines[3].find("no CIF of that name was given"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("\"labels\":null"), std::string::npos) << lines[4];
    // The plain form's z, worked out as printed: exactly on the limit, no flag.
    EXPECT_NE(lines[4].find("\"z\":2,\"z_computed\":true"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("\"flag\":\"none\""), std::string::npos) << lines[4];
}

TEST_F(SummarizeTest, WhatCannotBeSummarisedSaysWhy) {
    const std::string result = File("m.csv", kCsv);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {"an empty result",
         {File("e.csv", "")},
         client::kExitNothingChecked,
         "nothing was checked"},
        {"a result not there",
         {files_.File("none.csv")},
         client::kExitUsage,
         "No such file or directory"},
        {"no result at all", {"--summary"}, client::kExitUsage, "at least one result"},
        {"JSON and summary on one stream",
         {"--summary", "--json", "-", result},
         client::kExitUsage,
         "share standard output"},
        {"a report over the result",
         {"--report", result, result},
         client::kExitUsage,
         "would replace the result"},
        {"an unknown option", {"--host", "x", result}, client::kExitUsage, "unknown option --host"},
    };
    for (const auto& c : cases) {
        // Every case starts with the summarize word, and each message is searched for in out and
        // err together.
        std::vector<std::string> arguments = {"summarize"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CommandRun run = Submit(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos)
            << c.name << ": " << run.out << run.err;
    }
    // The report case must be refused before it writes anything, so the CSV keeps its bytes.
    EXPECT_EQ(ReadBytes(result), kCsv);
}

}  // namespace
}  // namespace quarnelle
