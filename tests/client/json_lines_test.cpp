// Every fragment of a structure as a script reads it: one JSON object per
// line, figures as numbers, missing ones as null, text always valid JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/atom_labels.h"
#include "client/geometry_check.h"
#include "client/job_client.h"
#include "client/json_lines.h"
#include "client/result_reader.h"

namespace quarnelle {
namespace {

using client::CheckLimits;

TEST(JsonLinesTest, EveryRowOfAStructureWithItsLabelsFiguresAndJudgement) {
    // The first BOND row has 15 cells against 13 headings: Number of Bins is 2, so the two cells
    // after it, 12 and 18, are that histogram's counts.
    const std::string result =
        "Fragment Type,Atom Indices,Query Value,Hits,Mean,Median,Standard Deviation,|z-score|,"
        "d(min),Distribution Minimum,Distribution Maximum,Bin Width,Number of Bins\n"
        "BOND,1 2,1.5,30,1.4,1.41,0.02,5,,1.3,1.5,0.1,2,12,18\n"
        "ANGLE,2 1 3,,,,,,,,,,,\n"
        "ERROR: no fragment for \"ring\"\n"
        "BOND,2 3,x,30,,,,,,,,,\n";
    // The labels come in the loop's order, so atom index 1 is C1, 2 is O1 and 3 is N3, and the
    // data block "a" comes from "data_a".
    const client::StructureCheck check =
        client::CheckStructure("dir/a\x01\xff.cif", client::ReadResult(result),
                               client::ReadAtomLabels({"data_a\n", "loop_\n", "_atom_site_label\n",
                                                       "C1\n", "O1\n", "N3\n"}),
                               CheckLimits());
    // The default limits are the ones the reasons below name: a fragment is unusual when |z| >
    // 2.0, and has few hits below 5.
    const std::vector<std::string> lines =
        client::SplitLines(client::StructureJsonLines(check, CheckLimits()));
    // One structure record, then one fragment record for each line that was read; the "x" row gets
    // no record of its own.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(
        lines[0],
        "{\"record\":\"structure\",\"structure\":\"dir/a\\u0001\\ufffd.cif\",\"data_block\":\"a\","
        "\"state\":\"partly read\",\"why\":\"1 of 4 rows could not be read\",\"rows\":4,"
        "\"fragments\":2,\"unusual\":1,\"few_hits\":1,\"errors\":1,\"unreadable\":1,"
        "\"unreadable_rows\":[{\"line\":5,\"why\":\"\\\"x\\\" is not a number (column 3)\"}],"
        "\"notes\":[]}\n");
    // The z of 5 is read from the file, so z_computed is false, and the empty d(min) cell becomes
    // null. Since 5 > 2.0, the row is flagged unusual.
    EXPECT_EQ(
        lines[1],
        "{\"record\":\"fragment\",\"structure\":\"dir/a\\u0001\\ufffd.cif\",\"data_block\":\"a\","
        "\"line\":2,\"kind\":\"BOND\",\"atoms\":[1,2],\"labels\":[\"C1\",\"O1\"],"
        "\"value\":1.5,\"hits\":30,\"mean\":1.4,\"median\":1.41,\"sd\":0.02,\"z\":5,"
        "\"z_computed\":false,\"dmin\":null,\"distribution\":{\"minimum\":1.3,\"maximum\":1.5,"
        "\"width\":0.1,\"counts\":[12,18]},\"error\":null,\"flag\":\"unusual\","
        "\"reason\":\"|z| > 2.0\"}\n");
    // Empty figure cells become null, but the empty Hits cell reads as 0, and 0 < 5 flags the row
    // as few hits.
    EXPECT_EQ(
        lines[2],
        "{\"record\":\"fragment\",\"structure\":\"dir/a\\u0001\\ufffd.cif\",\"data_block\":\"a\","
        "\"line\":3,\"kind\":\"ANGLE\",\"atoms\":[2,1,3],\"labels\":[\"O1\",\"C1\","
        "\"N3\"],\"value\":null,\"hits\":0,\"mean\":null,\"median\":null,\"sd\":null,"
        "\"z\":null,\"z_computed\":false,\"dmin\":null,\"distribution\":null,\"error\":null,"
        "\"flag\":\"few hits\",\"reason\":\"fewer than 5 hits\"}\n");
    EXPECT_EQ(
        lines[3],
        "{\"record\":\"fragment\",\"structure\":\"dir/a\\u0001\\ufffd.cif\",\"data_block\":\"a\","
        "\"line\":4,\"kind\":null,\"atoms\":[],\"labels\":[],\"value\":null,\"hits\":null,"
        "\"mean\":null,\"median\":null,\"sd\":null,\"z\":null,\"z_computed\":false,"
        "\"dmin\":null,\"distribution\":null,\"error\":\"no fragment for \\\"ring\\\"\","
        "\"flag\":\"error\",\"reason\":\"no fragment for \\\"ring\\\"\"}\n");
}

// Neither a structure whose tool left no result nor one with an empty result has fragment records.
// With no labels read, the data block is null.
TEST(JsonLinesTest, AStructureWithoutAResultOrWithoutFragmentsSaysSo) {
    const struct {
        const char* name;
        client::StructureCheck check;
        const char* state;
    } cases[] = {
        {"failed", client::FailedStructure("b.cif", "the tool left no result"),
         "\"state\":\"no result\",\"why\":\"the tool left no result\""},
        {"empty",
         client::CheckStructure("b.cif", client::ReadResult(""), client::AtomLabels(),
                                CheckLimits()),
         "\"state\":\"nothing checked\",\"why\":\"no fragments in the result: nothing was "
         "checked\""},
    };
    for (const auto& c : cases) {
        const std::string json = client::StructureJsonLines(c.check, CheckLimits());
        EXPECT_EQ(client::SplitLines(json).size(), 1u) << c.name;
        // Only the state and why pair is checked, not the whole record.
        EXPECT_NE(json.find(c.state), std::string::npos) << c.name << ": " << json;
        EXPECT_NE(json.find("\"data_block\":null"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace quarnelle
