// Reading the tool's result in both forms, on small results made for the
// purpose: what each row holds, what cannot be read and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/geometry_check.h"
#include "client/result_reader.h"

namespace quarnelle {
namespace {

using client::Fragment;
using client::ReadResult;
using client::ResultTable;

// The header as the stand-in and the tool's CONFIG OUTPUT ITEMS spell it.
const char kHeader[] =
    "type,atom_indices,query_value,nhits,mean,median,sd,z-score,dmin,min,max,bin_width,nbins,"
    "counts\n";

// A CSV result of every case the reader meets: an ordinary row, no hits
// (blank fields), an ERROR, a row cut short, one with fewer counts than
// bins, an unknown kind and a ring.
const std::string kCsv = std::string(kHeader) +
                         "BOND,1 2,1.349,812,1.372,1.371,0.014,1.571,,1.30,1.45,0.05,3,10,20,5\n"
                         "ANGLE,2 1 9,121.3,0,,,,,,,,,\n"
                         "ERROR: cannot find a fragment for TORSION 3 5 7 12\n"
                         "TORSION,3 5 7 12,175.2,44\n"
                         "BOND,2 3,1.401,90,1.39,1.39,0.02,0.55,,1.3,1.5,0.1,4,1,2\n"
                         "SQUARE,1 2 3 4,90.0,10,,,,,,,,,\n"
                         "RING,1 2 3 4 5 6,12.5,15,10.0,10.1,2.0,1.25,,0,30,10,3,4,8,3\n";

// The header is the text's first line, so the BOND row is its second; the TORSION, second BOND and
// SQUARE rows are refused, and the other four rows, the ERROR among them, become fragments in the
// order they stand.
TEST(ResultReaderTest, CsvRowsAreReadByTheirColumnsAndBadRowsAreCounted) {
    ResultTable table = ReadResult(kCsv);
    ASSERT_EQ(table.fragments.size(), 4u);
    const Fragment& bond = table.fragments[0];
    EXPECT_EQ(bond.kind, "BOND");
    EXPECT_EQ(bond.atoms, (std::vector<int>{1, 2}));
    EXPECT_DOUBLE_EQ(*bond.value, 1.349);
    EXPECT_DOUBLE_EQ(*bond.hits, 812);
    EXPECT_DOUBLE_EQ(*bond.mean, 1.372);
    EXPECT_DOUBLE_EQ(*bond.sd, 0.014);
    EXPECT_DOUBLE_EQ(*bond.z, 1.571);
    // A blank d(min) field reads as an empty optional, not as zero.
    EXPECT_FALSE(bond.dmin);
    ASSERT_TRUE(bond.distribution);
    EXPECT_DOUBLE_EQ(bond.distribution->minimum, 1.30);
    EXPECT_DOUBLE_EQ(bond.distribution->width, 0.05);
    // nbins is 3, so the three fields after it (10, 20, 5) are the counts, and the columns that
    // follow are not read as counts.
    EXPECT_EQ(bond.distribution->counts, (std::vector<double>{10, 20, 5}));
    EXPECT_EQ(bond.line, 2u);

    const Fragment& noHits = table.fragments[1];
    EXPECT_EQ(noHits.kind, "ANGLE");
    EXPECT_DOUBLE_EQ(*noHits.hits, 0);
    EXPECT_FALSE(noHits.mean);
    EXPECT_FALSE(noHits.z);
    EXPECT_FALSE(noHits.distribution);

    // An ERROR row becomes a fragment of its own, holding the text after "ERROR: " and the line it
    // came from, the text's fourth.
    const Fragment& error = table.fragments[2];
    EXPECT_EQ(error.error, "cannot find a fragment for TORSION 3 5 7 12");
    EXPECT_EQ(error.line, 4u);

    EXPECT_EQ(table.fragments[3].kind, "RING");
    EXPECT_EQ(table.fragments[3].atoms.size(), 6u);

    // Each bad row by its line, never dropped.
    ASSERT_EQ(table.unreadable.size(), 3u);
    // The TORSION row stops after its hits, four fields where the header names fourteen.
    EXPECT_EQ(table.unreadable[0].line, 5u);
    EXPECT_NE(table.unreadable[0].why.find("short row"), std::string::npos)
        << table.unreadable[0].why;
    // The second BOND row declares 4 bins but carries only the counts 1 and 2, so the whole row is
    // refused rather than read with a partial distribution.
    EXPECT_EQ(table.unreadable[1].line, 6u);
    EXPECT_NE(table.unreadable[1].why.find("2 counts for 4 bins"), std::string::npos)
        << table.unreadable[1].why;
    // An unknown kind is refused, and the reason names it so the user can find it.
    EXPECT_EQ(table.unreadable[2].line, 7u);
    EXPECT_NE(table.unreadable[2].why.find("SQUARE"), std::string::npos);
}

// A newer tool may add columns, move them and spell the titles otherwise;
// the figures must still come from the columns their titles name.
TEST(ResultReaderTest, CsvColumnsAreFoundByTitleWhereverTheyStand) {
    // Each case holds the same figures (value 1.5, 30 hits, mean 1.4, sd 0.02, |z| 5) laid out
    // differently, so any misplaced column shows as a wrong figure.
    const struct {
        const char* name;
        std::string csv;
    } cases[] = {
        {"the usual order",
         std::string(kHeader) + "BOND,4 7,1.500,30,1.400,1.41,0.020,5.000,,1.3,1.5,0.1,2,10,20\n"},
        {"a column added before the figures",
         "type,atom_indices,fragment_id,query_value,nhits,mean,median,sd,z-score,dmin,min,max,"
         "bin_width,nbins,counts\n"
         "BOND,4 7,frag-17,1.500,30,1.400,1.41,0.020,5.000,,1.3,1.5,0.1,2,10,20\n"},
        {"a column added after the counts",
         std::string("type,atom_indices,query_value,nhits,mean,median,sd,z-score,dmin,min,max,"
                     "bin_width,nbins,counts,note\n") +
             "BOND,4 7,1.500,30,1.400,1.41,0.020,5.000,,1.3,1.5,0.1,2,10,20,checked\n"},
        {"other titles, quoted, CR LF",
         "\"Fragment Type\",\"Atom Indices\",\"Query Value\",\"No. of hits\",Mean,\"Std. "
         "Dev\",|Z-Score|\r\n"
         "bond,\"4 7\",1.500,30,1.400,0.020,5.000\r\n"},
    };
    for (const auto& c : cases) {
        ResultTable table = ReadResult(c.csv);
        ASSERT_EQ(table.fragments.size(), 1u) << c.name;
        // gtest builds the message only when the expectation fails, so unreadable[0] is touched
        // only when it exists.
        EXPECT_TRUE(table.unreadable.empty()) << c.name << ": " << table.unreadable[0].why;
        const Fragment& f = table.fragments[0];
        EXPECT_EQ(f.kind, "BOND") << c.name;
        EXPECT_EQ(f.atoms, (std::vector<int>{4, 7})) << c.name;
        // value_or(0) makes a missing figure fail the comparison instead of dereferencing an empty
        // optional.
        EXPECT_DOUBLE_EQ(f.value.value_or(0), 1.5) << c.name;
        EXPECT_DOUBLE_EQ(f.hits.value_or(0), 30) << c.name;
        EXPECT_DOUBLE_EQ(f.mean.value_or(0), 1.4) << c.name;
        EXPECT_DOUBLE_EQ(f.sd.value_or(0), 0.02) << c.name;
        EXPECT_DOUBLE_EQ(f.z.value_or(0), 5.0) << c.name;
        // The quoted CR LF case has no distribution columns, so counts are checked only where a
        // distribution was read.
        if (f.distribution) {
            EXPECT_EQ(f.distribution->counts, (std::vector<double>{10, 20})) << c.name;
        }
    }
}

// A fragment line carries its kind, atoms and value; STATS gives hits, mean, min, max, median and
// sd in that order; DISTRIBUTION gives min, max, width and bins, then the counts after the colon.
// The STATS after RING has four of its six figures, and its DISTRIBUTION declares 3 bins but has
// two counts.
const char kPlain[] =
    "BOND 1 2 1.349\n"
    "STATS 812 1.372 1.30 1.45 1.371 0.014\n"
    "DISTRIBUTION 1.30 1.45 0.05 3 : 10 20 5\n"
    "ANGLE 2 1 9 121.3\n"
    "NOHITS\n"
    "TORSION 3 5 7 12 -65.0\n"
    "ERROR no fragment found\n"
    "ERROR search stopped\n"
    "RING 1 2 3 4 5 6 12.5 extra\n"
    "STATS 15 10.0 0 30\n"
    "DISTRIBUTION 0 30 10 3 : 4 8\n"
    "BOND 7 8 1.5\n"
    "STATS 10 1.4 1.3 1.5 1.4 0.0\n";

// Six fragments: both BONDs, ANGLE, TORSION, RING and the second ERROR, which stands alone.
TEST(ResultReaderTest, PlainRecordsGiveTheSameFiguresAndAZFromTheValue) {
    ResultTable table = ReadResult(kPlain);
    ASSERT_EQ(table.fragments.size(), 6u);
    const Fragment& bond = table.fragments[0];
    EXPECT_EQ(bond.kind, "BOND");
    EXPECT_EQ(bond.atoms, (std::vector<int>{1, 2}));
    EXPECT_DOUBLE_EQ(*bond.hits, 812);
    EXPECT_DOUBLE_EQ(*bond.mean, 1.372);
    EXPECT_DOUBLE_EQ(*bond.median, 1.371);
    EXPECT_DOUBLE_EQ(*bond.sd, 0.014);
    // |1.349 - 1.372| / 0.014
    EXPECT_NEAR(*bond.z, 1.642857, 1e-5);
    ASSERT_TRUE(bond.distribution);
    EXPECT_EQ(bond.distribution->counts, (std::vector<double>{10, 20, 5}));

    // ANGLE followed by NOHITS gives 0 hits, and without a mean or sd it gets no z.
    EXPECT_DOUBLE_EQ(*table.fragments[1].hits, 0);
    EXPECT_FALSE(table.fragments[1].z);

    // An ERROR right after a fragment line is that fragment's; the next one
    // stands on its own.
    EXPECT_EQ(table.fragments[2].kind, "TORSION");
    EXPECT_DOUBLE_EQ(*table.fragments[2].value, -65.0);
    EXPECT_EQ(table.fragments[2].error, "no fragment found");
    // The second ERROR follows an ERROR, not a fragment line, so it is a fragment with an empty
    // kind.
    EXPECT_EQ(table.fragments[3].kind, "");
    EXPECT_EQ(table.fragments[3].error, "search stopped");

    EXPECT_EQ(table.fragments[4].kind, "RING");
    EXPECT_EQ(table.fragments[4].atoms.size(), 6u);
    // The trailing word after the RING's value does not stop the value from being read.
    EXPECT_DOUBLE_EQ(*table.fragments[4].value, 12.5);
    // A zero sd gives no z rather than an infinite one.
    EXPECT_FALSE(table.fragments[5].z);

    // The short STATS and the DISTRIBUTION without all its counts.
    ASSERT_EQ(table.unreadable.size(), 2u);
    // The short STATS and its DISTRIBUTION are the text's tenth and eleventh lines; the RING
    // before them is still kept as a fragment.
    EXPECT_EQ(table.unreadable[0].line, 10u);
    EXPECT_EQ(table.unreadable[1].line, 11u);
    EXPECT_NE(table.unreadable[1].why.find("2 counts for 3 bins"), std::string::npos)
        << table.unreadable[1].why;
}

// The pieces of a result end anywhere, as the connection delivers them.
TEST(ResultReaderTest, PiecesCutAnywhereReadAsTheWhole) {
    for (const std::string& text : {kCsv, std::string(kPlain)}) {
        const ResultTable whole = ReadResult(text);
        // The cut runs from 0 to the full size inclusive, so an empty first piece and an empty
        // second piece are both tried, as are cuts inside a number or just before a line end.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // A fresh reader for each cut, so no state from an earlier cut carries over; Finish
            // reads whatever line is still pending.
            client::ResultReader reader;
            reader.Feed(text.substr(0, cut));
            reader.Feed(text.substr(cut));
            const ResultTable pieces = reader.Finish();
            ASSERT_EQ(pieces.fragments.size(), whole.fragments.size()) << cut;
            ASSERT_EQ(pieces.unreadable.size(), whole.unreadable.size()) << cut;
            for (std::size_t i = 0; i < whole.fragments.size(); ++i) {
                EXPECT_EQ(pieces.fragments[i].atoms, whole.fragments[i].atoms) << cut;
                // The counts of fragments and refused lines are asserted first, so indexing pieces
                // by the whole's size stays in bounds.
                EXPECT_EQ(pieces.fragments[i].value, whole.fragments[i].value) << cut;
            }
        }
    }
}

// Each case gives the expected numbers of fragments and of refused lines; a line that is neither
// kind of record must land in the refused list.
TEST(ResultReaderTest, LinesThatAreNoResultAreReportedNotDropped) {
    const struct {
        const char* name;
        std::string text;
        std::size_t fragments;
        // The ANGLE case has two atoms and a value where three atoms are needed; the "atom 0" case
        // shows atom indices start at 1; the last case shows a final line without a line end is
        // still read.
        std::size_t unreadable;
    } cases[] = {
        {"empty", "", 0, 0},
        {"STATS before any fragment", "STATS 1 2 3 4 5 6\nBOND 1 2 1.5\n", 1, 1},
        {"prose", "Mogul finished\nBOND 1 2 1.5\n", 1, 1},
        {"too few atoms", "ANGLE 1 2 120.0\n", 0, 1},
        {"atom 0", std::string(kHeader) + "BOND,0 2,1.5,3,,,,,,,,,\n", 0, 1},
        {"a figure that is text", std::string(kHeader) + "BOND,1 2,1.5,many,,,,,,,,,\n", 0, 1},
        {"last line without line end", std::string(kHeader) + "BOND,1 2,1.5,3,,,,,,,,,", 1, 0},
    };
    for (const auto& c : cases) {
        ResultTable table = ReadResult(c.text);
        EXPECT_EQ(table.fragments.size(), c.fragments) << c.name;
        EXPECT_EQ(table.unreadable.size(), c.unreadable) << c.name;
        // Every refused line carries a non-empty reason.
        for (const auto& row : table.unreadable) EXPECT_FALSE(row.why.empty()) << c.name;
    }
}

}  // namespace
}  // namespace quarnelle

namespace quarnelle {
namespace {

// The tool's own titles, in its order; the counts follow "Number of Bins"
// with no title of their own.
const std::vector<std::string> kRealTitles = {"Fragment Type",
                                              "Atom Indices",
                                              "Query Value",
                                              "Hits",
                                              "Mean",
                                              "Median",
                                              "Standard Deviation",
                                              "|z-score|",
                                              "d(min)",
                                              "Distribution Minimum",
                                              "Distribution Maximum",
                                              "Bin Width",
                                              "Number of Bins"};
// One field per title in kRealTitles; kRealCounts is added after "Number of Bins" and starts with
// its own separating comma.
const std::vector<std::string> kRealRow = {"TORSION", "3 5 7 12", "175.20", "812",  "171.40",
                                           "171.50",  "4.00",     "0.950",  "2.10", "0",
                                           "180",     "60",       "3"};
const char kRealCounts[] = ",10,20,5";

// Commas go only between fields, so an empty list gives an empty line.
std::string Joined(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + fields[i];
    return line;
}

// left runs over every title index, then one past the end for the whole form.
TEST(RealFormTest, EveryTitleOfTheToolNamesItsFigureWhicheverColumnsAreLeftOut) {
    // The whole form first, then each column left out in turn, as CONFIG
    // OUTPUT ITEMS may choose.
    for (std::size_t left = 0; left <= kRealTitles.size(); ++left) {
        std::vector<std::string> titles = kRealTitles;
        std::vector<std::string> row = kRealRow;
        const std::string name = left < titles.size() ? "without " + titles[left] : "whole";
        if (left < titles.size()) {
            // Erasing the same index from titles and row keeps each field under its title.
            titles.erase(titles.begin() + static_cast<long>(left));
            row.erase(row.begin() + static_cast<long>(left));
        }
        // Indices 9 to 12 are the distribution's minimum, maximum, bin width and bin count; losing
        // any of them but the maximum leaves the distribution unchecked here.
        const bool distributed = left < 9 || left == 10;  // max may be left out
        const std::string text =
            Joined(titles) + "\r\n" + Joined(row) + (left == 12 ? "" : kRealCounts) + "\r\n";
        ResultTable table = ReadResult(text);
        // Indices 0 and 1 are type and atoms, 9 and 11 are the first bin and the bin width; each
        // of these gives exactly one refused row.
        if (left <= 1 || left == 9 || left == 11) {
            // Without its type or atoms a row is no fragment; counts without
            // their first bin or its width have no place, and are not guessed.
            EXPECT_TRUE(table.fragments.empty()) << name;
            EXPECT_EQ(table.unreadable.size(), 1u) << name;
            continue;
        }
        ASSERT_EQ(table.fragments.size(), 1u) << name;
        ASSERT_TRUE(table.unreadable.empty()) << name << ": " << table.unreadable[0].why;
        // All thirteen titles are known, so none is reported as extra.
        EXPECT_TRUE(table.extraTitles.empty()) << name;
        const Fragment& f = table.fragments[0];
        EXPECT_EQ(f.kind, "TORSION") << name;
        EXPECT_EQ(f.atoms, (std::vector<int>{3, 5, 7, 12})) << name;
        // Each figure is empty only when its own column was dropped; the rest keep the row's
        // values.
        EXPECT_EQ(f.value, left == 2 ? std::nullopt : std::optional<double>(175.2)) << name;
        EXPECT_EQ(f.hits, left == 3 ? std::nullopt : std::optional<double>(812)) << name;
        EXPECT_EQ(f.mean, left == 4 ? std::nullopt : std::optional<double>(171.4)) << name;
        EXPECT_EQ(f.median, left == 5 ? std::nullopt : std::optional<double>(171.5)) << name;
        EXPECT_EQ(f.sd, left == 6 ? std::nullopt : std::optional<double>(4.0)) << name;
        EXPECT_EQ(f.dmin, left == 8 ? std::nullopt : std::optional<double>(2.1)) << name;
        // Without the tool's |z| it follows from the figures, as printed.
        if (left == 7) {
            EXPECT_TRUE(f.zComputed) << name;
            EXPECT_DOUBLE_EQ(f.z.value_or(0), 0.95) << name;
        } else if (left == 2 || left == 4 || left == 6) {
            EXPECT_DOUBLE_EQ(f.z.value_or(0), 0.95) << name;
            EXPECT_FALSE(f.zComputed) << name;
        } else {
            EXPECT_EQ(f.z, std::optional<double>(0.95)) << name;
        }
        if (distributed) {
            ASSERT_TRUE(f.distribution) << name;
            // Three bins of width 60 from 0 reach the maximum 180.
            EXPECT_DOUBLE_EQ(f.distribution->minimum, 0) << name;
            EXPECT_DOUBLE_EQ(f.distribution->maximum, 180) << name;
            EXPECT_DOUBLE_EQ(f.distribution->width, 60) << name;
            EXPECT_EQ(f.distribution->counts, (std::vector<double>{10, 20, 5})) << name;
        }
    }
}

// "Atom Labels" is a title the reader knows and fills atomLabels; "Fragment Id" is unknown, so its
// title goes to extraTitles and each row's field to extras.
TEST(RealFormTest, OneHitNoHitsLabelsAndUnknownColumnsReadAsTheToolMeantThem) {
    const std::string header =
        "Fragment Type,Atom Indices,Atom Labels,Query Value,Hits,Mean,Median,Standard "
        "Deviation,|z-score|,Fragment Id,Distribution Minimum,Distribution Maximum,Bin "
        "Width,Number of Bins\n";
    const ResultTable table = ReadResult(header +
                                         // one hit: no sd, no |z|
                                         "BOND,1 2,C1 O1,1.349,1,1.361,1.361,,,f17,,,,\n"
                                         // no hits: every figure blank
                                         "ANGLE,2 1 9,O1 C1 N9,,,,,,,f18,,,,\n"
                                         // no hits: the row ends after its atoms
                                         "ANGLE,1 2 3,C1 O1 C3\n"
                                         "BOND,4 5,C4 C5,1.501,30,1.51,1.51,0.02,0.45,f19,1.4,1.6,"
                                         "0.1,2,12,18\n");
    ASSERT_TRUE(table.unreadable.empty()) << table.unreadable[0].why;
    ASSERT_EQ(table.fragments.size(), 4u);
    // Only the unknown title is listed, not "Atom Labels".
    EXPECT_EQ(table.extraTitles, (std::vector<std::string>{"Fragment Id"}));

    // With one hit, sd and |z| are blank and nothing is computed in their place.
    const Fragment& oneHit = table.fragments[0];
    EXPECT_EQ(oneHit.hits, std::optional<double>(1));
    EXPECT_FALSE(oneHit.sd);
    EXPECT_FALSE(oneHit.z);
    EXPECT_EQ(oneHit.atomLabels, "C1 O1");
    EXPECT_EQ(oneHit.extras, (std::vector<std::string>{"f17"}));

    // The blank-figure row and the row ending after its labels both read as 0 hits with no value,
    // z or distribution.
    for (std::size_t i : {1u, 2u}) {
        const Fragment& none = table.fragments[i];
        EXPECT_EQ(none.hits, std::optional<double>(0)) << i;
        EXPECT_FALSE(none.value) << i;
        EXPECT_FALSE(none.z) << i;
        EXPECT_FALSE(none.distribution) << i;
    }

    const Fragment& measured = table.fragments[3];
    EXPECT_EQ(measured.extras, (std::vector<std::string>{"f19"}));
    ASSERT_TRUE(measured.distribution);
    // nbins 2 takes the two fields after it, 12 and 18, as counts.
    EXPECT_EQ(measured.distribution->counts, (std::vector<double>{12, 18}));
}

// 1.374, 1.326 and 0.024 give |z| 2 exactly in decimals, and
// 2.0000000000000018 in binary: a fragment on the limit must not be flagged.
TEST(RealFormTest, AZWorkedOutFromPrintedFiguresMeetsTheLimitAsPrinted) {
    // Each z is compared exactly, so a computed z must equal the decimal result, not the binary
    // one.
    const struct {
        const char* name;
        std::string text;
        double z;
    } cases[] = {
        {"plain, on the limit", "BOND 1 2 1.374\nSTATS 12 1.326 1.30 1.40 1.326 0.024\n", 2.0},
        {"plain, just past it", "BOND 1 2 1.375\nSTATS 12 1.326 1.30 1.40 1.326 0.024\n",
         49.0 / 24.0},
        {"plain, figures of unlike precision",
         "ANGLE 1 2 3 113.0\nSTATS 40 109.5 100 120 109 1.75\n", 2.0},
        {"CSV without |z|, on the limit",
         "Fragment Type,Atom Indices,Query Value,Hits,Mean,Standard Deviation\n"
         "BOND,1 2,1.374,12,1.326,0.024\n",
         2.0},
        {"CSV with the tool's |z|",
         "Fragment Type,Atom Indices,Query Value,Hits,Mean,Standard Deviation,|z-score|\n"
         "BOND,1 2,1.374,12,1.326,0.024,2.000\n",
         2.0},
    };
    client::CheckLimits limits;
    limits.zLimit = 2.0;
    for (const auto& c : cases) {
        const ResultTable table = ReadResult(c.text);
        ASSERT_EQ(table.fragments.size(), 1u) << c.name;
        const Fragment& f = table.fragments[0];
        ASSERT_TRUE(f.z) << c.name;
        EXPECT_EQ(*f.z, c.z) << c.name;
        // A fragment is flagged unusual only when its z is strictly above the limit, so the cases
        // on 2.0 must stay unflagged.
        EXPECT_EQ(client::FlagOf(f, limits) == client::Flag::kUnusual, c.z > 2.0) << c.name;
    }
}

}  // namespace
}  // namespace quarnelle

namespace quarnelle {
namespace {

// Titles in an order no tool writes, with the counts' column before the
// figures and rows that end anywhere: read or refused, never out of bounds.
TEST(RealFormTest, FiguresAfterTheCountsAndRowsThatEndEarlyAreReadInBounds) {
    // The counts' column stands before value, mean, sd and hits, so the row's later figures sit
    // after however many counts nbins gives.
    const std::string header =
        "Fragment Type,Atom Indices,Distribution Minimum,Bin Width,Number of Bins,counts,Query "
        "Value,Mean,Standard Deviation,Hits\n";
    // The rows are: a whole row with counts 5 and 6, one ending inside the counts, one with blank
    // min and width, one with zero bins, and one with 3 bins but two counts.
    for (const char* row : {"BOND,1 2,0,1,2,5,6,1.5,1.4,0.05,30\n", "BOND,1 2,0,1,2,5\n",
                            "BOND,1 2,,\n", "BOND,1 2,0,1,0,1.5\n", "BOND,1 2,0,1,3,1,2\n"}) {
        const ResultTable table = ReadResult(header + row);
        // Each row is either read or refused, never both and never dropped.
        EXPECT_EQ(table.fragments.size() + table.unreadable.size(), 1u) << row;
    }
    const ResultTable whole = ReadResult(header + "BOND,1 2,0,1,2,5,6,1.5,1.4,0.05,30\n");
    ASSERT_EQ(whole.fragments.size(), 1u) << whole.unreadable[0].why;
    // No |z| column, so z is computed: |1.5 - 1.4| / 0.05 = 2.0, which also shows that the two
    // counts did not shift the figures after them.
    EXPECT_TRUE(whole.fragments[0].zComputed);
    EXPECT_DOUBLE_EQ(whole.fragments[0].z.value_or(0), 2.0);
}

}  // namespace
}  // namespace quarnelle
