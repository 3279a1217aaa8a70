#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which instruction lines a job may hand the tool. The server names the
// molecule and the result file itself, in the two lines it writes first; a
// client's lines only say what to look up and how to write it. The tool's
// whole grammar is not public, so the rule lists what clients send rather
// than what might harm: every other line is refused. The server refuses a
// job that holds such a line, and the client refuses to send one.
//
// A line is accepted when
//   - every byte is printable ASCII or a tab, and
//   - it is blank (spaces and tabs only), or a comment (its first character
//     other than a blank is '#'), or it begins with one of the commands
//     below, and
//   - it does not begin with a blank unless it is blank or a comment, nor end
//     with a continuation mark ('\' or '&'): the tool must not take two
//     lines for one.
// Commands are compared word by word without regard to letter case; blanks,
// tabs and '_' between words count alike, in any number, so that
// MOGUL_OUTPUT_FILE reads as MOGUL OUTPUT FILE.
namespace quarnelle {

struct RefusedInstruction {
    // Which line, counted from 1 among the instruction lines as the tool
    // reads them: a line a client sent in several frames counts once, and a
    // frame that holds several lines counts each.
    int lineNumber = 0;
    // Why, "byte 0xC2 at column 7 is neither printable ASCII nor a tab" or
    // "not a command clients send: MOGUL OUTPUT FILE". Holds printable ASCII
    // only, so it is safe on a terminal.
    std::string reason;
};

// Why the rule refuses `line` (one line without its line end), or empty
// when it accepts it.
std::string WhyInstructionRefused(std::string_view line);

// Finds the first line the rule refuses in instruction text that arrives
// piece by piece (each as it came, line ends included), as the tool will
// read the pieces together: a line feed, a carriage return, or the two
// together end a line. Keeps no more than the start of one line.
class InstructionScanner {
  public:
    // Takes the next piece; nothing more is looked at once a line was refused.
    void Feed(std::string_view piece);
    // The first refused line so far; the last line counts even without a
    // line end.
    std::optional<RefusedInstruction> Refused() const;

  private:
    void Take(char c);
    void EndLine();
    std::optional<RefusedInstruction> Check() const;

    std::string head_;     // the line's first characters, runs of blanks as one
    int column_ = 0;       // bytes of the line so far
    char first_ = 0;       // its first byte
    char firstShown_ = 0;  // its first byte other than a space or a tab
    char last_ = 0;        // its last byte other than a blank
    int lineNumber_ = 1;
    bool afterCarriageReturn_ = false;
    std::optional<RefusedInstruction> refused_;
};

// The first line of `lines`, taken together as the tool reads them, that
// the rule refuses.
std::optional<RefusedInstruction> FindRefusedInstruction(const std::vector<std::string>& lines);

// "instruction line 3: not a command clients send: MOGUL OUTPUT FILE"
std::string DescribeRefusal(const RefusedInstruction& refused);

}  // namespace quarnelle
