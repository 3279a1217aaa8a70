#include "protocol/instruction_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnelle {
namespace {

struct GuardCase {
    const char* line;
    const char* command;  // empty: the line passes
};

class InstructionGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(InstructionGuard, RefusesEachGuardedCommandInAnySpelling) {
    const GuardCase& c = GetParam();
    EXPECT_EQ(RefusedCommandOf(c.line), c.command) << "line: [" << c.line << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InstructionGuard,
    ::testing::Values(
        GuardCase{"MOGUL MOLECULE FILE /etc/passwd\n", "MOGUL MOLECULE"},
        GuardCase{"mogul molecule file x.cif\n", "MOGUL MOLECULE"},
        GuardCase{"Mogul Molecule File x.cif\r\n", "MOGUL MOLECULE"},
        GuardCase{"MOGUL MOLECULE", "MOGUL MOLECULE"},
        GuardCase{"MOGUL OUTPUT FILE /srv/allow.txt\n", "MOGUL OUTPUT FILE"},
        GuardCase{"mogul output file out.csv", "MOGUL OUTPUT FILE"},
        GuardCase{" \t MoGuL\t\tOuTpUt   fIlE\tC:\\Startup\\x.bat", "MOGUL OUTPUT FILE"},
        GuardCase{"MOGUL OUTPUT_FILE /tmp/x\n", "MOGUL OUTPUT_FILE"},
        GuardCase{"mogul output_file x", "MOGUL OUTPUT_FILE"},
        GuardCase{"\tMogul  Output_File x", "MOGUL OUTPUT_FILE"},
        GuardCase{"MOGUL GUI OPEN\n", "MOGUL GUI"}, GuardCase{"mogul gui", "MOGUL GUI"},
        GuardCase{"   mOGUL \t gUI open", "MOGUL GUI"},
        // Harmless lines, some of which merely mention the words.
        GuardCase{"MOGUL OUTPUT DISTRIBUTION ALL ON\n", ""},
        GuardCase{"MOGUL OUTPUT FORMAT CSV\n", ""}, GuardCase{"CONFIG OUTPUT FORMAT CSV\n", ""},
        GuardCase{"BOND ALL # never MOGUL OUTPUT FILE /x\n", ""},
        GuardCase{"NOTE MOGUL GUI OPEN\n", ""}, GuardCase{"MOGULGUI\n", ""},
        GuardCase{"MOGUL GUIDE\n", ""}, GuardCase{"MOGUL MOLECULES\n", ""},
        GuardCase{"MOGUL OUTPUT FILES\n", ""}, GuardCase{"MOGUL\n", ""}, GuardCase{"", ""}),
    [](const ::testing::TestParamInfo<GuardCase>& info) {
        return "Case" + std::to_string(info.index);
    });

// The tool reads lines, not frames: a command split over frames, or hidden
// behind a line end inside a frame, is found, and counted as the tool counts it.
TEST(InstructionGuardLines, FindsCommandsAsTheToolReadsThem) {
    struct {
        const char* name;
        std::vector<std::string> frames;
        int lineNumber;  // 0: nothing refused
    } cases[] = {
        {"plain", {"BOND ALL\n", "MOGUL GUI OPEN\n"}, 2},
        {"split over frames", {"BOND ALL\n", "MOGUL OUT", "PUT FILE /x\n"}, 2},
        {"two lines in one frame", {"BOND ALL\nMOGUL OUTPUT FILE /x\n"}, 2},
        {"lone carriage return", {"BOND ALL\rMOGUL GUI OPEN\n"}, 2},
        {"CR LF across frames",
         {"BOND ALL\r", "\n", "ANGLE ALL\r\n", "mogul molecule file x\r\n"},
         3},
        {"last line without line end", {"BOND ALL\n", "mogul gui"}, 2},
        {"harmless", {"BOND ALL\n", "MOGUL OUTPUT DISTRIBUTION ALL ON\n", "MOGUL OUTPUT "}, 0},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        std::optional<RefusedInstruction> refused = FindRefusedInstruction(c.frames);
        if (c.lineNumber == 0) {
            EXPECT_FALSE(refused) << c.name;
            continue;
        }
        ASSERT_TRUE(refused) << c.name;
        EXPECT_EQ(refused->lineNumber, c.lineNumber) << c.name;
    }
}

TEST(InstructionGuardLines, DescriptionNamesTheLineAndTheCommand) {
    std::optional<RefusedInstruction> refused =
        FindRefusedInstruction({"BOND ALL\n", "ANGLE ALL\n", "mogul output file /etc/x\n"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(DescribeRefusal(*refused),
              "instruction line 3: MOGUL OUTPUT FILE names a file for the tool to write");
}

}  // namespace
}  // namespace quarnelle
