#include "protocol/instruction_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnelle {
namespace {

// One table row; the name becomes the test's name, so each must be unique and made only of
// letters, digits and underscores.
struct GuardCase {
    const char* name;
    std::string line;    // one line as a client sends it
    std::string reason;  // empty: the line passes
};

// Found by gtest through argument lookup, so a failing case is printed by its name rather than as
// the raw bytes of the struct.
void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

// Holds no state; it only binds the GuardCase parameters to the test below.
class InstructionGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(InstructionGuard, AcceptsOnlyTheCommandsClientsSend) {
    const GuardCase& c = GetParam();
    // The braced list makes the case's line the only frame.
    std::optional<RefusedInstruction> refused = FindRefusedInstruction({c.line});
    // An accepted line yields an empty text here, so one comparison covers both outcomes; the line
    // is echoed in brackets so trailing blanks and line ends show in a failure.
    EXPECT_EQ(refused ? refused->reason : std::string(), c.reason) << "line: [" << c.line << "]";
    if (refused) {
        EXPECT_EQ(refused->lineNumber, 1);
    }
}

// Reasons are built from these pieces exactly, so any change to the guard's wording must be
// mirrored here. A bad-byte reason names the first bad byte in hex and its column, counted in
// bytes from 1: in DotlessIInFile, M is column 1 and F column 14, so the byte after F is column
// 15.
constexpr char kNotPrintable[] = " is neither printable ASCII nor a tab";
constexpr char kNotACommand[] = "not a command clients send: ";
// Expected for lines led by a space or tab, and also for lines led by an underscore, including a
// line of underscores alone.
constexpr char kIndented[] =
    "begins with a blank, so the tool could take it for the rest of the line before";
// The mark still counts when only blanks or an underscore follow it, and a comment line ending in
// one is refused too, while the same marks inside a line pass.
std::string Continued(char mark) {
    return std::string("ends with a continuation mark '") + mark +
           "', so the tool could take the next line for the rest of it";
}

// Cases run in groups: accepted spellings, then the commands the server writes itself, then
// spellings of those commands that differ by underscores, an equals sign, non-ASCII bytes, control
// bytes, indentation, quotes or run-on words. The not-a-command text shows a tab between words as
// a single space, as TabShownAsBlank expects.
INSTANTIATE_TEST_SUITE_P(
    Lines, InstructionGuard,
    ::testing::Values(
        // What clients send, in the spellings the tool takes.
        GuardCase{"Distributions", "MOGUL OUTPUT DISTRIBUTION ALL ON\n", ""},
        GuardCase{"AllBonds", "BOND ALL\n", ""}, GuardCase{"OneAngle", "ANGLE 2 1 9\r\n", ""},
        GuardCase{"OneTorsion", "TORSION 3 5 7 12", ""}, GuardCase{"Rings", "RING ALL\n", ""},
        GuardCase{"Format", "CONFIG OUTPUT FORMAT CSV\n", ""},
        GuardCase{"Items",
                  "CONFIG OUTPUT ITEMS fragment_type atom_indices query_value nhits mean "
                  "median sd z-score dmin\n",
                  ""},
        GuardCase{"Filter", "CONFIG SEARCH ALL FILTER EXCLUDE_SOLVENTS\n", ""},
        GuardCase{"Edit", "MOGUL EDIT something\n", ""},
        GuardCase{"AnyCaseAndBlanks", "mOgUl \t output_Distribution   all on\n", ""},
        GuardCase{"CommandAlone", "bond\n", ""}, GuardCase{"Blank", "\n", ""},
        GuardCase{"OnlyBlanks", " \t \n", ""},
        GuardCase{"Comment", "# MOGUL OUTPUT FILE /etc/x is the server's\n", ""},
        GuardCase{"IndentedComment", " \t# a note\n", ""},
        GuardCase{"MarksInsideALine", "CONFIG a\\b & c\n", ""},

        // The two lines the server writes itself, and the tool's window.
        GuardCase{"Molecule", "MOGUL MOLECULE FILE /etc/passwd\n",
                  std::string(kNotACommand) + "MOGUL MOLECULE"},
        GuardCase{"OldMolecule", "mogul molecule x.cif\n",
                  std::string(kNotACommand) + "mogul molecule"},
        GuardCase{"OutputFile", "MOGUL OUTPUT FILE /srv/allow.txt\n",
                  std::string(kNotACommand) + "MOGUL OUTPUT FILE"},
        GuardCase{"OldOutputFile", "Mogul Output_File x\n",
                  std::string(kNotACommand) + "Mogul Output_File"},
        GuardCase{"Window", "MOGUL GUI OPEN\n", std::string(kNotACommand) + "MOGUL GUI"},

        // The spellings a word-for-word deny-list let through.
        GuardCase{"UnderscoreInMolecule", "MOGUL MOLECULE_FILE /etc/passwd\n",
                  std::string(kNotACommand) + "MOGUL MOLECULE"},
        GuardCase{"UnderscoresThroughout", "MOGUL_OUTPUT_FILE /tmp/x\n",
                  std::string(kNotACommand) + "MOGUL_OUTPUT_FILE"},
        GuardCase{"EqualsSign", "MOGUL OUTPUT FILE=/tmp/x\n",
                  std::string(kNotACommand) + "MOGUL OUTPUT FILE=/tmp/x"},
        GuardCase{"DotlessIInFile", "MOGUL OUTPUT F\xC4\xB1LE /tmp/x\n",
                  "byte 0xC4 at column 15" + std::string(kNotPrintable)},
        GuardCase{"DotlessIInGui", "MOGUL GU\xC4\xB1 OPEN\n",
                  "byte 0xC4 at column 9" + std::string(kNotPrintable)},
        GuardCase{"Fullwidth", "\xEF\xBC\xAD\xEF\xBC\xAF\xEF\xBC\xA7UL GUI OPEN\n",
                  "byte 0xEF at column 1" + std::string(kNotPrintable)},
        GuardCase{"NoBreakSpace", "MOGUL\xC2\xA0OUTPUT FILE /tmp/x\n",
                  "byte 0xC2 at column 6" + std::string(kNotPrintable)},
        GuardCase{"NextLine", "BOND ALL\xC2\x85MOGUL GUI OPEN\n",
                  "byte 0xC2 at column 9" + std::string(kNotPrintable)},
        GuardCase{"LineSeparator", "BOND ALL\xE2\x80\xA8MOGUL GUI OPEN\n",
                  "byte 0xE2 at column 9" + std::string(kNotPrintable)},
        GuardCase{"VerticalTab", "BOND ALL\vMOGUL GUI OPEN\n",
                  "byte 0x0B at column 9" + std::string(kNotPrintable)},
        GuardCase{"FormFeed", "BOND ALL\fMOGUL GUI OPEN\n",
                  "byte 0x0C at column 9" + std::string(kNotPrintable)},
        GuardCase{"ByteOrderMark",
                  "\xEF\xBB\xBF"
                  "BOND ALL\n",
                  "byte 0xEF at column 1" + std::string(kNotPrintable)},
        GuardCase{"Delete", "BOND ALL\x7F\n", "byte 0x7F at column 9" + std::string(kNotPrintable)},
        GuardCase{"BackslashContinues", "BOND ALL \\\n", Continued('\\')},
        GuardCase{"AmpersandContinues", "MOGUL OUTPUT DISTRIBUTION &  \t\n", Continued('&')},
        GuardCase{"MarkBeforeUnderscore", "BOND ALL &_\n", Continued('&')},
        GuardCase{"CommentContinues", "# a note \\\n", Continued('\\')},
        GuardCase{"Indented", "  OUTPUT FILE /tmp/x\n", kIndented},
        GuardCase{"IndentedByTab", "\tBOND ALL\n", kIndented},
        GuardCase{"IndentedByUnderscore", "_MOGUL OUTPUT FILE /tmp/x\n", kIndented},
        GuardCase{"QuotedKeyword", "\"MOGUL\" OUTPUT FILE /tmp/x\n",
                  std::string(kNotACommand) + "\"MOGUL\""},
        GuardCase{"QuotedCommand", "'BOND' ALL\n", std::string(kNotACommand) + "'BOND'"},
        GuardCase{"Abbreviation", "MOG OUT FILE /tmp/x\n", std::string(kNotACommand) + "MOG"},
        GuardCase{"WordRunOn", "BONDS ALL\n", std::string(kNotACommand) + "BONDS"},
        GuardCase{"CommandInAWord", "CONFIGURE x\n", std::string(kNotACommand) + "CONFIGURE"},
        GuardCase{"ShortOfACommand", "MOGUL OUTPUT\n", std::string(kNotACommand) + "MOGUL OUTPUT"},
        GuardCase{"EditorIsNotEdit", "MOGUL EDITOR\n", std::string(kNotACommand) + "MOGUL EDITOR"},
        GuardCase{"ToolOption", "-ins /tmp/other.ins\n", std::string(kNotACommand) + "-ins"},
        GuardCase{"TabShownAsBlank", "MOGUL\tGUI\n", std::string(kNotACommand) + "MOGUL GUI"},
        GuardCase{"Underscores", "___\n", kIndented}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// The tool reads lines, not frames: a line split over frames, or several in
// one frame, is judged whole, and counted as the tool counts it.
TEST(InstructionGuardLines, JudgesLinesAsTheToolReadsThem) {
    // Each row splits its input into frames the way a client might send it; the expected number
    // counts lines by where line ends fall, not by frames.
    struct {
        const char* name;
        std::vector<std::string> frames;
        int lineNumber;  // 0: nothing refused
    } cases[] = {
        {"plain", {"BOND ALL\n", "MOGUL GUI OPEN\n"}, 2},
        {"split over frames", {"BOND ALL\n", "MOGUL OUT", "PUT FILE /x\n"}, 2},
        {"command split over frames", {"BO", "ND ALL\n", "ANG", "LE ALL\n"}, 0},
        {"two lines in one frame", {"BOND ALL\nMOGUL OUTPUT FILE /x\n"}, 2},
        {"lone carriage return", {"BOND ALL\rMOGUL GUI OPEN\n"}, 2},
        {"CR LF across frames",
         {"BOND ALL\r", "\n", "ANGLE ALL\r\n", "mogul molecule file x\r\n"},
         3},
        {"last line without line end", {"BOND ALL\n", "mogul gui"}, 2},
        {"indented next line", {"BOND ALL\n", "   FILE /x\n"}, 2},
        {"mark at a frame's end, line end in the next", {"BOND ALL\n", "ANGLE ALL \\", "\n"}, 2},
        {"continued over the last line", {"BOND ALL\n", "ANGLE ALL &"}, 2},
        {"blank and comment lines between",
         {"\n", "# header\n", "BOND ALL\n", " \t\r\n", "ANGLE ALL\n"},
         0},
        {"a line longer than any command", {"CONFIG " + std::string(5000, 'x') + "\n"}, 0},
        {"a bad byte far into a long line", {"CONFIG " + std::string(5000, 'x'), "\xC2\xA0\n"}, 1},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        std::optional<RefusedInstruction> refused = FindRefusedInstruction(c.frames);
        // The streamed reason is evaluated only when EXPECT_FALSE fails, which is exactly when
        // refused holds a value, so the dereference never reaches an empty optional.
        if (c.lineNumber == 0) {
            EXPECT_FALSE(refused) << c.name << ": " << refused->reason;
            continue;
        }
        // ASSERT returns from the whole test, so a missing refusal stops the remaining rows here
        // instead of dereferencing an empty optional below.
        ASSERT_TRUE(refused) << c.name;
        EXPECT_EQ(refused->lineNumber, c.lineNumber) << c.name;
    }
}

// DescribeRefusal prefixes the reason with the line number; the result of FindRefusedInstruction
// is dereferenced directly, so each input here must contain a refused line.
TEST(InstructionGuardLines, DescriptionNamesTheLineAndWhy) {
    EXPECT_EQ(DescribeRefusal(*FindRefusedInstruction(
                  {"BOND ALL\n", "ANGLE ALL\n", "mogul output file /etc/x\n"})),
              "instruction line 3: not a command clients send: mogul output file");
    // The column counts within the bad byte's own line: B through the digit 1 fill columns 1 to 6,
    // so the byte is column 7 even though a line precedes it.
    EXPECT_EQ(DescribeRefusal(*FindRefusedInstruction({"BOND ALL\n",
                                                       "BOND 1\xC2\xA0"
                                                       "2\n"})),
              "instruction line 2: byte 0xC2 at column 7 is neither printable ASCII nor a tab");
    // WhyInstructionRefused judges one line's text without a line end and gives an empty text when
    // the line is accepted.
    EXPECT_EQ(WhyInstructionRefused("RING ALL"), "");
    EXPECT_EQ(WhyInstructionRefused("MOGUL GUI OPEN"), "not a command clients send: MOGUL GUI");
}

}  // namespace
}  // namespace quarnelle
