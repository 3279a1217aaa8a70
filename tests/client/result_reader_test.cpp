// Reading the tool's result in both forms, on small results made for the
// purpose: what each row holds, what cannot be read and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_FALSE(bond.dmin);
    ASSERT_TRUE(bond.distribution);
    EXPECT_DOUBLE_EQ(bond.distribution->minimum, 1.30);
    EXPECT_DOUBLE_EQ(bond.distribution->width, 0.05);
    EXPECT_EQ(bond.distribution->counts, (std::vector<double>{10, 20, 5}));
    EXPECT_EQ(bond.line, 2u);

    const Fragment& noHits = table.fragments[1];
    EXPECT_EQ(noHits.kind, "ANGLE");
    EXPECT_DOUBLE_EQ(*noHits.hits, 0);
    EXPECT_FALSE(noHits.mean);
    EXPECT_FALSE(noHits.z);
    EXPECT_FALSE(noHits.distribution);

    const Fragment& error = table.fragments[2];
    EXPECT_EQ(error.error, "cannot find a fragment for TORSION 3 5 7 12");
    EXPECT_EQ(error.line, 4u);

    EXPECT_EQ(table.fragments[3].kind, "RING");
    EXPECT_EQ(table.fragments[3].atoms.size(), 6u);

    // Each bad row by its line, never dropped.
    ASSERT_EQ(table.unreadable.size(), 3u);
    EXPECT_EQ(table.unreadable[0].line, 5u);
    EXPECT_NE(table.unreadable[0].why.find("short row"), std::string::npos)
        << table.unreadable[0].why;
    EXPECT_EQ(table.unreadable[1].line, 6u);
    EXPECT_NE(table.unreadable[1].why.find("2 counts for 4 bins"), std::string::npos)
        << table.unreadable[1].why;
    EXPECT_EQ(table.unreadable[2].line, 7u);
    EXPECT_NE(table.unreadable[2].why.find("SQUARE"), std::string::npos);
}

// A newer tool may add columns, move them and spell the titles otherwise;
// the figures must still come from the columns their titles name.
TEST(ResultReaderTest, CsvColumnsAreFoundByTitleWhereverTheyStand) {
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
        EXPECT_TRUE(table.unreadable.empty()) << c.name << ": " << table.unreadable[0].why;
        const Fragment& f = table.fragments[0];
        EXPECT_EQ(f.kind, "BOND") << c.name;
        EXPECT_EQ(f.atoms, (std::vector<int>{4, 7})) << c.name;
        EXPECT_DOUBLE_EQ(f.value.value_or(0), 1.5) << c.name;
        EXPECT_DOUBLE_EQ(f.hits.value_or(0), 30) << c.name;
        EXPECT_DOUBLE_EQ(f.mean.value_or(0), 1.4) << c.name;
        EXPECT_DOUBLE_EQ(f.sd.value_or(0), 0.02) << c.name;
        EXPECT_DOUBLE_EQ(f.z.value_or(0), 5.0) << c.name;
        if (f.distribution) {
            EXPECT_EQ(f.distribution->counts, (std::vector<double>{10, 20})) << c.name;
        }
    }
}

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

    EXPECT_DOUBLE_EQ(*table.fragments[1].hits, 0);
    EXPECT_FALSE(table.fragments[1].z);

    // An ERROR right after a fragment line is that fragment's; the next one
    // stands on its own.
    EXPECT_EQ(table.fragments[2].kind, "TORSION");
    EXPECT_DOUBLE_EQ(*table.fragments[2].value, -65.0);
    EXPECT_EQ(table.fragments[2].error, "no fragment found");
    EXPECT_EQ(table.fragments[3].kind, "");
    EXPECT_EQ(table.fragments[3].error, "search stopped");

    EXPECT_EQ(table.fragments[4].kind, "RING");
    EXPECT_EQ(table.fragments[4].atoms.size(), 6u);
    EXPECT_DOUBLE_EQ(*table.fragments[4].value, 12.5);
    // A zero sd gives no z rather than an infinite one.
    EXPECT_FALSE(table.fragments[5].z);

    // The short STATS and the DISTRIBUTION without all its counts.
    ASSERT_EQ(table.unreadable.size(), 2u);
    EXPECT_EQ(table.unreadable[0].line, 10u);
    EXPECT_EQ(table.unreadable[1].line, 11u);
    EXPECT_NE(table.unreadable[1].why.find("2 counts for 3 bins"), std::string::npos)
        << table.unreadable[1].why;
}

// The pieces of a result end anywhere, as the connection delivers them.
TEST(ResultReaderTest, PiecesCutAnywhereReadAsTheWhole) {
    for (const std::string& text : {kCsv, std::string(kPlain)}) {
        const ResultTable whole = ReadResult(text);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            client::ResultReader reader;
            reader.Feed(text.substr(0, cut));
            reader.Feed(text.substr(cut));
            const ResultTable pieces = reader.Finish();
            ASSERT_EQ(pieces.fragments.size(), whole.fragments.size()) << cut;
            ASSERT_EQ(pieces.unreadable.size(), whole.unreadable.size()) << cut;
            for (std::size_t i = 0; i < whole.fragments.size(); ++i) {
                EXPECT_EQ(pieces.fragments[i].atoms, whole.fragments[i].atoms) << cut;
                EXPECT_EQ(pieces.fragments[i].value, whole.fragments[i].value) << cut;
            }
        }
    }
}

TEST(ResultReaderTest, LinesThatAreNoResultAreReportedNotDropped) {
    const struct {
        const char* name;
        std::string text;
        std::size_t fragments;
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
        for (const auto& row : table.unreadable) EXPECT_FALSE(row.why.empty()) << c.name;
    }
}

}  // namespace
}  // namespace quarnelle
