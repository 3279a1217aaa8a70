// What a check must never pass off as something else: an empty or partly
// read result as a clean one, text from a CIF or a server as a formula or
// as terminal controls, an output path as a file the run reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/atom_labels.h"
#include "client/exit_status.h"
#include "client/geometry_check.h"
#include "client/html_report.h"
#include "client/job_client.h"
#include "client/output_paths.h"
#include "client/result_reader.h"
#include "client/summary_csv.h"
#include "client/summary_table.h"
#include "client/terminal_text.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using client::CheckLimits;
using client::CheckStructure;
using client::StructureCheck;

// This header matches the tool's CSV: Hits is the fourth column and |z-score| the eighth.
const char kHeader[] =
    "Fragment Type,Atom Indices,Query Value,Hits,Mean,Median,Standard Deviation,|z-score|,d(min)\n";

// Each check uses no atom labels and the default limits, under the name x.cif, so summaries begin
// "x.cif: ".
StructureCheck Checked(const std::string& result) {
    return CheckStructure("x.cif", client::ReadResult(result), client::AtomLabels(), CheckLimits());
}

// If there is no newline, find returns npos and the whole text is returned.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(TrustedResultTest, AResultWithNothingInItOrNotReadWholeIsNeverClean) {
    const struct {
        const char* name;
        std::string result;
        int status;
        const char* summaryStart;  // what the summary's first line begins with, after the name
    } cases[] = {
        {"no bytes at all", "", client::kExitNothingChecked, "x.cif: no fragments in the result"},
        {"a header without rows", kHeader, client::kExitNothingChecked,
         "x.cif: no fragments in the result"},
        {"only the tool's errors", std::string(kHeader) + "ERROR: no molecule could be read\n",
         client::kExitNothingChecked, "x.cif: no fragments in the result"},
        {"a row that cannot be read",
         std::string(kHeader) + "BOND,1 2,1.5,30,1.5,1.5,0.01,0.1,\nBOND,2 3,x,30,,,,,\n",
         client::kExitPartlyRead, "x.cif: 1 of 2 rows could not be read; 1 fragment;"},
        {"nothing but unreadable rows", std::string(kHeader) + "BOND,1 2,x,30,,,,,\n",
         client::kExitPartlyRead, "x.cif: 1 of 1 row could not be read; 0 fragments;"},
        {"clean", std::string(kHeader) + "BOND,1 2,1.5,30,1.5,1.5,0.01,0.1,\n",
         client::kExitSuccess, "x.cif: 1 fragment; 0 unusual"},
    };
    for (const auto& c : cases) {
        const StructureCheck check = Checked(c.result);
        EXPECT_EQ(client::CheckStatusOf(check), c.status) << c.name;
        const std::string summary = client::SummaryText(check, CheckLimits());
        EXPECT_EQ(FirstLine(summary).rfind(c.summaryStart, 0), 0u) << c.name << ": " << summary;

        // CheckStatusOf decides each case's expected status. The CSV and the page must agree with
        // it: "Nothing flagged" and "<td>nothing flagged</td>" may appear only when the status is
        // success.
        const std::string csv = client::SummaryCsv({check});
        const std::string page = client::HtmlReport({check}, CheckLimits(), true);
        const bool clean = c.status == client::kExitSuccess;
        EXPECT_EQ(page.find("Nothing flagged") != std::string::npos, clean) << c.name;
        EXPECT_EQ(page.find("<td>nothing flagged</td>") != std::string::npos, clean) << c.name;
        if (c.status == client::kExitNothingChecked) {
            EXPECT_NE(csv.find("x.cif,nothing checked,"), std::string::npos) << c.name << csv;
            EXPECT_NE(page.find("nothing was checked"), std::string::npos) << c.name;
        }
        if (c.status == client::kExitPartlyRead) {
            EXPECT_NE(page.find("could not be read"), std::string::npos) << c.name;
            EXPECT_NE(csv.find(",unreadable,"), std::string::npos) << c.name;
        }
    }
}

TEST(TrustedResultTest, ASingleHitHasNoZAndIsShownApartWhateverTheHitsLimit) {
    // Even with a hit minimum of 0, a fragment with a single hit lands in fewHits, because its
    // empty sd and z cells give it no z at all.
    CheckLimits limits;
    limits.minHits = 0;
    const StructureCheck check = CheckStructure(
        "x.cif", client::ReadResult(std::string(kHeader) + "BOND,1 2,1.349,1,1.36,1.36,,,\n"),
        client::AtomLabels(), limits);
    ASSERT_EQ(check.fewHits.size(), 1u);
    const std::string summary = client::SummaryText(check, limits);
    // The missing sd and z show as such, and the columns still line up.
    EXPECT_NE(summary.find("\u2014  \u2014     1"), std::string::npos) << summary;
}

TEST(TrustedResultTest, SummaryCsvCellsFromACifOrAServerNeverBecomeFormulas) {
    std::vector<StructureCheck> checks;
    checks.push_back(
        client::FailedStructure("=HYPERLINK(\"http://x\",\"a\").cif", "-2+3 from the server"));
    checks.push_back(client::FailedStructure("+1.cif", "@SUM(A1)"));
    checks.push_back(client::FailedStructure("\tx.cif", "\rcmd"));
    checks.push_back(CheckStructure(
        "plain.cif",
        client::ReadResult(std::string(kHeader) + "TORSION,1 2 3 4,-65.5,30,60,60,5,25.1,\n"),
        client::ReadAtomLabels(
            {"data_x\n", "loop_\n", "_atom_site_label\n", "=C1\n", "-C2\n", "@C3\n", "+C4\n"}),
        CheckLimits()));
    // Each cell that starts with =, +, -, @, a tab or \r gets a leading apostrophe. A cell holding
    // a quote or \r is then wrapped in quotes, with any inner quote doubled.
    const std::vector<std::string> rows = client::SplitLines(client::SummaryCsv(checks));
    // There is one header and four rows; the torsion row (|z| 25.1, 30 hits) is the only flagged
    // fragment.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1],
              "\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\").cif\",no result,,,,,,,,,'-2+3 from the "
              "server\n");
    EXPECT_EQ(rows[2], "'+1.cif,no result,,,,,,,,,'@SUM(A1)\n");
    EXPECT_EQ(rows[3], "'\tx.cif,no result,,,,,,,,,\"'\rcmd\"\n");
    // Labels are text; a negative figure stays a number.
    EXPECT_EQ(rows[4], "plain.cif,unusual,'=C1 -C2 @C3 +C4,TORSION,-65.5,60,5,25.1,30,1 2 3 4,\n");
}

TEST(TrustedResultTest, TextFromElsewhereCannotControlOrReorderTheTerminal) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"C1 control",
         "a\xc2\x9b"
         "31mb",
         "a\\xc2\\x9b31mb"},
        {"right-to-left override",
         "evil\xe2\x80\xae"
         "fdp.cif",
         "evil\\u202efdp.cif"},
        {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
        {"marks", "\xe2\x80\x8f\xd8\x9c", "\\u200f\\u061c"},
        {"line separator",
         "a\xe2\x80\xa8"
         "b",
         "a\\u2028b"},
        {"names in any language stay", "C\xce\xb1 \xe7\xb5\x90\xe6\x99\xb6 \xe2\x80\x94",
         "C\xce\xb1 \xe7\xb5\x90\xe6\x99\xb6 \xe2\x80\x94"},
        {"a cut sequence at the end", "x\xe2\x80", "x\xe2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(client::Printable(c.text), c.shown) << c.name;
}

TEST(TrustedResultTest, AnOutputThatIsAnInputOrAnotherOutputIsFoundHoweverSpelled) {
    testing::ScratchFolder folder("output clash");
    const std::string cif = folder.File("molecule.cif");
    const std::string ins = folder.File("job.ins");
    testing::WriteBytes(cif, "data_x\n");
    testing::WriteBytes(ins, "BOND ALL\n");
    ASSERT_TRUE(platform::CreateFolders(folder.File("sub")));
    // sub/.. names the same folder as folder, so paths joined under it are spelled differently but
    // resolve to the same files.
    const std::string other = platform::JoinPath(folder.File("sub"), "..");
    const std::vector<client::NamedPath> inputs = {{"the CIF", cif}, {"the instruction file", ins}};
    const struct {
        const char* name;
        std::vector<client::NamedPath> outputs;
        const char* why;  // what the refusal begins with; empty: none
    } cases[] = {
        {"apart", {{"-o", folder.File("r.csv")}, {"--report", folder.File("r.html")}}, ""},
        {"-o is the CIF", {{"-o", cif}}, "-o "},
        {"--report is the instruction file, spelled otherwise",
         {{"--report", platform::JoinPath(other, "job.ins")}},
         "--report "},
        {"both outputs one new file",
         {{"-o", folder.File("r.html")}, {"--report", platform::JoinPath(other, "r.html")}},
         "-o "},
        {"standard output is never compared", {{"-o", "-"}, {"--report", "-"}}, ""},
    };
    for (const auto& c : cases) {
        // The function returns an empty string when nothing clashes; otherwise the message starts
        // with the offending option's name.
        const std::string why = client::WhyOutputsClash(inputs, c.outputs);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.name << ": " << why;
        }
    }
}

}  // namespace
}  // namespace quarnelle
