// Atom labels from real CIFs, and which fragments a check flags, in which
// order, as the summary shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/atom_labels.h"
#include "client/geometry_check.h"
#include "client/html_report.h"
#include "client/input_lines.h"
#include "client/job_client.h"
#include "client/result_reader.h"
#include "client/summary_csv.h"
#include "client/summary_table.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using client::AtomLabels;
using client::CheckLimits;
using client::CheckStructure;
using client::StructureCheck;

std::vector<std::string> FixtureLines(const std::string& name) {
    std::vector<std::string> lines;
    std::string why = client::LoadLines(testing::FixturePath(name), lines);
    EXPECT_EQ(why, "");
    return lines;
}

TEST(AtomLabelsTest, LabelsComeFromTheAtomSiteLoopOfRealCifs) {
    const struct {
        const char* file;
        std::size_t count;
        const char* first;
        const char* last;
    } cases[] = {
        {"caffeine_cod2100202.cif", 24, "C5", "H10c"},
        {"caffeine_cod2100202_crlf.cif", 24, "C5", "H10c"},
        {"lidocaine_menthol_cod1502677.cif", 70, "C1", "H36C"},
        {"paracetamol_methanol_cod7103910.cif", 26, "O1", "H123"},
        {"thpp_long_lines.cif", 18, "F1", ""},
    };
    for (const auto& c : cases) {
        AtomLabels labels = client::ReadAtomLabels(FixtureLines(c.file));
        EXPECT_EQ(labels.why, "") << c.file;
        ASSERT_EQ(labels.labels.size(), c.count) << c.file;
        EXPECT_EQ(labels.labels.front(), c.first) << c.file;
        if (*c.last != '\0') {
            EXPECT_EQ(labels.labels.back(), c.last) << c.file;
        }
        // Values only: no CR of a CRLF file, no quote of a quoted value.
        for (const std::string& label : labels.labels) {
            EXPECT_EQ(label.find_first_of("\r\n'\" "), std::string::npos)
                << c.file << ": " << label;
        }
    }
}

TEST(AtomLabelsTest, LabelsFromOneOfSeveralDataBlocksSaySoWhichever) {
    const std::vector<std::string> twoBlocks = {
        "data_solvent\n",
        "_cell_length_a 5.1\n",  // no atom sites
        "data_complex\n",       "loop_\n", "_atom_site_label\n", "Cu1\n", "N1\n",
        "data_ligand\n",        "loop_\n", "_atom_site_label\n", "C1\n"};
    const AtomLabels labels = client::ReadAtomLabels(twoBlocks);
    EXPECT_EQ(labels.labels, (std::vector<std::string>{"Cu1", "N1"}));
    const StructureCheck check = CheckStructure(
        "x.cif", client::ReadResult("BOND 1 2 1.9\nNOHITS\n"), labels, CheckLimits());
    ASSERT_EQ(check.warnings.size(), 1u);
    EXPECT_EQ(check.warnings[0].rfind("labels from block complex of 3 in x.cif", 0), 0u)
        << check.warnings[0];
    EXPECT_EQ(check.AtomsOf(check.table.fragments[0]), "Cu1 N1");
}

TEST(AtomLabelsTest, ACifWithoutLabelsSaysWhyAndNeverThrows) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"no atom sites", {"data_x\n", "_cell_length_a 5.1\n"}},
        {"a loop cut off",
         {"data_x\n", "loop_\n", "_atom_site_label\n", "_atom_site_fract_x\n", "C1 0.1\n", "C2\n"}},
        {"an open quote", {"data_x\n", "_title 'never closed\n"}},
        {"not a CIF", {"BOND ALL\n"}},
    };
    for (const auto& c : cases) {
        AtomLabels labels = client::ReadAtomLabels(c.lines);
        EXPECT_NE(labels.why, "") << c.name;
        EXPECT_TRUE(labels.labels.empty()) << c.name;
    }
}

// Fragments of caffeine by their figures: the summary must pick the
// unusual, set apart those with few hits, keep errors and order each group.
const std::string kResult =
    "type,atom_indices,query_value,nhits,mean,median,sd,z-score\n"
    "BOND,1 2,1.40,100,1.39,1.39,0.01,1.0\n"     // 2: ordinary
    "ANGLE,1 2 3,126.0,80,120.0,120,2.0,3.0\n"   // 3: unusual
    "TORSION,1 2 3 4,60,40,175,175,10,11.5\n"    // 4: most unusual
    "BOND,2 3,1.50,4,1.39,1.39,0.01,11.0\n"      // 5: few hits, whatever its z
    "ANGLE,2 3 4,118.9,300,120.0,120,0.5,2.2\n"  // 6: unusual, least
    "BOND,3 4,1.45,0,,,,\n"                      // 7: no hits at all
    "ERROR no fragment for 5 6\n"                // 8: error
    "BOND,4 5,1.38,9,1.39,1.39,0.01,2.0\n"       // 9: |z| at the limit is no flag
    "BOND,5 6,1.5,9\n";                          // 10: unreadable: hits, but no figures

TEST(GeometryCheckTest, FlaggedFragmentsAreChosenAndOrderedByHowUnusualTheyAre) {
    const std::vector<std::string> caffeine = FixtureLines("caffeine_cod2100202.cif");
    StructureCheck check = CheckStructure("caffeine.cif", client::ReadResult(kResult),
                                          client::ReadAtomLabels(caffeine), CheckLimits());
    auto lines = [&](const std::vector<std::size_t>& places) {
        std::vector<std::size_t> numbers;
        for (std::size_t place : places) numbers.push_back(check.table.fragments[place].line);
        return numbers;
    };
    EXPECT_EQ(lines(check.unusual), (std::vector<std::size_t>{4, 3, 6}));
    EXPECT_EQ(lines(check.fewHits), (std::vector<std::size_t>{7, 5}));
    EXPECT_EQ(lines(check.errors), (std::vector<std::size_t>{8}));
    EXPECT_TRUE(check.warnings.empty());
    EXPECT_TRUE(check.Flagged());

    const std::string text = client::SummaryText(check, CheckLimits());
    // Heading, labels of caffeine's atoms 1 to 4, most unusual first.
    // A count of flags must not pass for the whole: what was not read comes first.
    EXPECT_EQ(text.rfind("caffeine.cif: 1 of 9 rows could not be read; 7 fragments; 3 unusual "
                         "(|z| > 2.0), 2 with fewer than 5 hits, 1 error\n",
                         0),
              0u)
        << text;
    const std::size_t torsion = text.find("C5 C4 N3 C2  TORSION");
    const std::size_t angle = text.find("C5 C4 N3     ANGLE");
    const std::size_t least = text.find("C4 N3 C2     ANGLE");
    const std::size_t fewHits = text.find("fewer than 5 hits (");
    const std::size_t noHits = text.find("N3 C2");
    ASSERT_NE(torsion, std::string::npos) << text;
    EXPECT_LT(torsion, angle) << text;
    EXPECT_LT(angle, least) << text;
    EXPECT_LT(least, fewHits) << text;
    EXPECT_LT(fewHits, text.find("C4 N3 ", fewHits)) << text;
    EXPECT_NE(noHits, std::string::npos);
    EXPECT_NE(text.find("line 8: no fragment for 5 6"), std::string::npos) << text;
    EXPECT_NE(text.find("line 10: short row"), std::string::npos) << text;
    // value, mean, sd, z and hits of the torsion, as read.
    EXPECT_NE(text.find("TORSION   60.0  175.0  10.0  11.50    40"), std::string::npos) << text;

    // Other limits, other choice.
    CheckLimits strict;
    strict.zLimit = 1.5;
    strict.minHits = 0;
    StructureCheck other = CheckStructure("caffeine.cif", client::ReadResult(kResult),
                                          client::ReadAtomLabels(caffeine), strict);
    EXPECT_EQ(other.unusual.size(), 5u);
    // Without hits there is no z at all: shown apart whatever the limit.
    EXPECT_EQ(lines(other.fewHits), (std::vector<std::size_t>{7}));
}

// The tool numbers atoms in the CIF's order; a result that names an atom the
// CIF does not have was made from another file, and labels would mislead.
TEST(GeometryCheckTest, ACifThatDoesNotMatchTheAtomNumbersKeepsTheNumbers) {
    const std::string result =
        "type,atom_indices,query_value,nhits,mean,median,sd,z-score\n"
        "BOND,24 25,1.50,100,1.39,1.39,0.01,11.0\n";
    StructureCheck check = CheckStructure(
        "caffeine.cif", client::ReadResult(result),
        client::ReadAtomLabels(FixtureLines("caffeine_cod2100202.cif")), CheckLimits());
    ASSERT_EQ(check.warnings.size(), 1u);
    EXPECT_NE(check.warnings[0].find("has 24 atom sites, but the result names atom 25"),
              std::string::npos)
        << check.warnings[0];
    EXPECT_EQ(check.AtomsOf(check.table.fragments[0]), "24 25");
    const std::string text = client::SummaryText(check, CheckLimits());
    EXPECT_NE(text.find("note: caffeine.cif has 24 atom sites"), std::string::npos) << text;

    // A CIF gemmi cannot read: the same, with its reason.
    StructureCheck unread =
        CheckStructure("x.cif", client::ReadResult(result),
                       client::ReadAtomLabels({"data_x\n", "_t 'open\n"}), CheckLimits());
    ASSERT_EQ(unread.warnings.size(), 1u);
    EXPECT_EQ(unread.AtomsOf(unread.table.fragments[0]), "24 25");
}

// A CIF's labels are the CIF writer's text: on the page, in a card's
// caption as in the table, they are text, never markup.
TEST(GeometryCheckTest, ReportShowsTheCifsLabelsAsText) {
    client::AtomLabels labels;
    labels.labels = {"C1", "N<marquee>2", "C3&amp;", "O4\"", "C5", "N6"};
    std::vector<StructureCheck> checks;
    checks.push_back(
        CheckStructure("marked.cif", client::ReadResult(kResult), labels, CheckLimits()));
    ASSERT_TRUE(checks[0].warnings.empty());
    const std::string page = client::HtmlReport(checks, CheckLimits(), false);
    ASSERT_NE(page.find("<figcaption>"), std::string::npos);
    EXPECT_EQ(page.find("<marquee"), std::string::npos) << page;
    EXPECT_EQ(page.find("C3&amp; "), std::string::npos) << page;
    EXPECT_EQ(page.find("O4\""), std::string::npos) << page;
    EXPECT_NE(page.find("<span class=\"atoms\">C1 N&lt;marquee&gt;2 C3&amp;amp; O4&quot;</span>"),
              std::string::npos)
        << page;
}

TEST(GeometryCheckTest, SummaryCsvHasOneRowPerFlaggedFragmentCifFirst) {
    std::vector<StructureCheck> checks;
    checks.push_back(CheckStructure("a, the first.cif", client::ReadResult(kResult),
                                    client::ReadAtomLabels(FixtureLines("caffeine_cod2100202.cif")),
                                    CheckLimits()));
    checks.push_back(client::FailedStructure("b, \"quoted\".cif", "the tool left no result"));
    checks.push_back(CheckStructure("c.cif",
                                    client::ReadResult("type,atom_indices,query_value\n"
                                                       "BOND,1 2,1.5\n"),
                                    AtomLabels(), CheckLimits()));
    const std::vector<std::string> rows = client::SplitLines(client::SummaryCsv(checks));
    const std::vector<std::string> expected = {
        std::string(client::kSummaryCsvHeader) + "\n",
        "\"a, the first.cif\",unusual,C5 C4 N3 C2,TORSION,60,175,10,11.5,40,1 2 3 4,\n",
        "\"a, the first.cif\",unusual,C5 C4 N3,ANGLE,126,120,2,3,80,1 2 3,\n",
        "\"a, the first.cif\",unusual,C4 N3 C2,ANGLE,118.9,120,0.5,2.2,300,2 3 4,\n",
        "\"a, the first.cif\",few hits,N3 C2,BOND,1.45,,,,0,3 4,\n",
        "\"a, the first.cif\",few hits,C4 N3,BOND,1.5,1.39,0.01,11,4,2 3,\n",
        "\"a, the first.cif\",error,,,,,,,,,no fragment for 5 6\n",
        "\"a, the first.cif\",unreadable,,,,,,,,,line 10: short row: 4 fields where the header "
        "has 8\n",
        "\"b, \"\"quoted\"\".cif\",no result,,,,,,,,,the tool left no result\n",
    };
    EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace quarnelle
