// The stand-in's result must look like the tool's own, since every test of
// the client and the demo trusts it to: the header's titles, the columns the
// instructions choose, blank figures for one hit and for none, the line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/result_reader.h"
#include "tests/standin/standin_result.h"

namespace quarnelle {
namespace {

const std::vector<std::string> kLabels = {"C1",  "C2",  "N3",  "O4",  "C5",  "C6",  "C7",
                                          "N8",  "C9",  "C10", "O11", "C12", "C13", "H14",
                                          "H15", "H16", "H17", "H18", "H19", "H20"};

// The two lines the server writes itself, each ending in a line feed alone. ShapeAskedFor measures
// the client's lines against the trailing returns of the MOGUL MOLECULE FILE line, so here that
// baseline is zero.
const char kServerLines[] = "MOGUL MOLECULE FILE /w/mogul.cif\nMOGUL OUTPUT FILE /w/result.txt\n";

const char kUsualTitles[] =
    "Fragment Type,Atom Indices,Query Value,Hits,Mean,Median,Standard Deviation,|z-score|,d(min)";
const char kDistributionTitles[] =
    "Distribution Minimum,Distribution Maximum,Bin Width,Number of Bins";

// Splits at every comma and ignores quotes, so "a,,b" gives three fields and an empty line gives
// one empty field. Labels joined by spaces contain no comma, so no field here is quoted.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Lines without their ends; `lineEnd` is what each must end with.
std::vector<std::string> Lines(const std::string& text, const std::string& lineEnd) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
        const std::string line = text.substr(start, at + 1 - start);
        // min keeps the subtraction from wrapping when a line is shorter than its expected end.
        // For example, "abc\r\n" with lineEnd "\r\n" gives a body of 3.
        const std::size_t body = line.size() - std::min(line.size(), lineEnd.size());
        EXPECT_EQ(line.substr(body), lineEnd) << line;
        lines.push_back(line.substr(0, body));
        // A CR left in the body means the line carried more returns than lineEnd, such as CR CR
        // LF.
        EXPECT_EQ(lines.back().find('\r'), std::string::npos) << line;
    }
    // Text that does not end in a line feed leaves start short of the text's size.
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return lines;
}

std::string Fixed(double figure, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, figure);
    return text;
}

TEST(StandInResult, HasTheToolsFormInEveryShapeTheInstructionsAskFor) {
    const struct {
        const char* name;
        std::string instructions;
        std::string titles;  // the header without its line end
        std::string lineEnd;
    } cases[] = {
        {"the usual items",
         "MOGUL OUTPUT DISTRIBUTION ALL ON\nBOND ALL\nANGLE ALL\nTORSION ALL\nRING ALL\n"
         "CONFIG OUTPUT FORMAT CSV\n"
         "CONFIG OUTPUT ITEMS fragment_type atom_indices query_value nhits mean median sd "
         "z-score dmin\n",
         std::string(kUsualTitles) + "," + kDistributionTitles, "\n"},
        {"no items line", "TORSION ALL\nRING ALL\n",
         std::string(kUsualTitles) + "," + kDistributionTitles, "\n"},
        {"labels, no median or d(min), in another order",
         "config  output items\tatom_labels Fragment_Type atom_indices nhits query_value mean sd "
         "z-score\nANGLE ALL\nTORSION ALL\n",
         std::string("Atom Labels,Fragment Type,Atom Indices,Hits,Query Value,Mean,Standard "
                     "Deviation,|z-score|,") +
             kDistributionTitles,
         "\n"},
        {"no distribution", "Mogul  Output Distribution ALL off\nTORSION ALL\nRING ALL\n",
         kUsualTitles, "\n"},
        {"instructions with CR LF",
         "MOGUL OUTPUT DISTRIBUTION ALL ON\r\nANGLE ALL\r\nTORSION ALL\r\nRING ALL\r\n",
         std::string(kUsualTitles) + "," + kDistributionTitles, "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's own lines come first, as in a real instruction file, so that the CR LF
        // comparison has its baseline.
        const standin::ResultShape shape =
            standin::ShapeAskedFor(std::string(kServerLines) + c.instructions);
        const std::string result = standin::NormalResult(shape, kLabels);
        const std::vector<std::string> lines = Lines(result, c.lineEnd);
        // Twenty bond rows, one per label, plus the header, so any extra kind makes the count
        // exceed the label count.
        ASSERT_GT(lines.size(), kLabels.size());
        EXPECT_EQ(lines[0], c.titles);

        const std::vector<std::string> titles = Fields(c.titles);
        // Returns -1 for a title the header lacks. Atom Labels, d(min) and Number of Bins can be
        // absent, so they are checked before use.
        auto column = [&](const char* title) {
            for (std::size_t i = 0; i < titles.size(); ++i) {
                if (titles[i] == title) return static_cast<int>(i);
            }
            return -1;
        };
        const int kind = column("Fragment Type");
        const int atoms = column("Atom Indices");
        const int labels = column("Atom Labels");
        const int value = column("Query Value");
        const int hits = column("Hits");
        const int mean = column("Mean");
        const int sd = column("Standard Deviation");
        const int z = column("|z-score|");
        const int dmin = column("d(min)");
        const int bins = column("Number of Bins");
        std::size_t oneHit = 0;
        std::size_t none = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> f = Fields(lines[i]);
            SCOPED_TRACE(lines[i]);
            ASSERT_GE(f.size(), titles.size());
            // The counts follow the number of bins, untitled, one field each.
            const std::size_t counts = bins >= 0 ? std::atoi(f[bins].c_str()) : 0;
            EXPECT_EQ(f.size(), titles.size() + counts);
            // A blank Hits field means no hits. Only the fragment type, indices and labels stay
            // filled; every figure and distribution field must be empty.
            if (f[hits].empty()) {
                ++none;
                for (int k = 0; k < static_cast<int>(f.size()); ++k) {
                    if (k != kind && k != atoms && k != labels) {
                        EXPECT_EQ(f[k], "") << titles[k];
                    }
                }
                continue;
            }
            // With one hit there is no spread, so the standard deviation and |z| are blank while
            // the mean and median remain.
            if (f[hits] == "1") {
                ++oneHit;
                EXPECT_EQ(f[sd], "");
                EXPECT_EQ(f[z], "");
            } else {
                // |z| as the printed figures give it, never on the usual limit.
                const double printed =
                    std::fabs(std::atof(f[value].c_str()) - std::atof(f[mean].c_str())) /
                    std::atof(f[sd].c_str());
                EXPECT_EQ(f[z], Fixed(printed, 3));
                EXPECT_NE(f[z], "2.000");
            }
            if (dmin >= 0) {
                // d(min) is filled exactly on torsion rows.
                EXPECT_EQ(f[dmin].empty(), f[kind] != "TORSION");
            }
            if (labels >= 0) {
                // The CIF's labels of the atoms, in one field.
                std::string named;
                // Walks the space-separated indices. atoi reads up to the next space, and npos on
                // the last index is clamped to the size, ending the loop. For example, "3 4 5"
                // gives "N3 O4 C5".
                for (std::size_t at = 0; at < f[atoms].size();) {
                    const std::size_t end = std::min(f[atoms].find(' ', at), f[atoms].size());
                    named += (at > 0 ? " " : "") + kLabels.at(std::atoi(f[atoms].c_str() + at) - 1);
                    at = end + 1;
                }
                EXPECT_EQ(f[labels], named);
            }
        }
        // With twenty atoms, bond index 12 has one hit and index 16 none, so every case must show
        // both kinds of row.
        EXPECT_GT(oneHit, 0u);
        EXPECT_GT(none, 0u);

        // The client's reader must take each data row as a fragment and reject none.
        const client::ResultTable table = client::ReadResult(result);
        EXPECT_EQ(table.fragments.size(), lines.size() - 1);
        for (const client::UnreadableRow& row : table.unreadable) {
            ADD_FAILURE() << "line " << row.line << " unread: " << row.why;
        }
    }
}

TEST(StandInResult, BondRowsGoOnPastTheAtomsInTheSameForm) {
    // Only the server's lines give the default shape: usual items, distribution on, line-feed
    // ends.
    const standin::ResultShape shape = standin::ShapeAskedFor(kServerLines);
    const std::string result = standin::BondResult(shape, {}, 40);
    const std::vector<std::string> lines = Lines(result, "\n");
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], std::string(kUsualTitles) + "," + kDistributionTitles);
    // With no labels, bond atoms are index + 1 and index + 2 and never wrap, so the 40th row names
    // atoms 40 and 41.
    EXPECT_EQ(lines[1].rfind("BOND,1 2,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[40].rfind("BOND,40 41,", 0), 0u) << lines[40];
    // A single BondRow must equal the matching line of the whole result, including its line end.
    EXPECT_EQ(standin::BondRow(shape, {}, 0), lines[1] + "\n");
    const client::ResultTable table = client::ReadResult(result);
    EXPECT_EQ(table.fragments.size(), 40u);
    EXPECT_TRUE(table.unreadable.empty());
}

}  // namespace
}  // namespace quarnelle
