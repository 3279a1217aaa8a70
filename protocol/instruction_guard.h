#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Instructions that would take the tool outside its job: the server names
// the molecule and the result file itself, in the two lines it writes first,
// and the tool must neither read nor write anything else for a client, nor
// open its window on the server's desktop. The server refuses a job that
// holds one of them, and the client refuses to send one.
namespace quarnelle {

struct RefusedInstruction {
    // Which line, counted from 1 among the instruction lines as the tool
    // reads them: a line a client sent in several frames counts once, and a
    // frame that holds several lines counts each.
    int lineNumber = 0;
    std::string command;  // the command as the rule spells it, "MOGUL OUTPUT FILE"
    std::string reason;   // "names a file for the tool to write"
};

// The command of the rule `line` falls under, or empty. Words are compared
// without regard to letter case; blanks and tabs before and between them,
// in any number, do not matter. A line that only mentions the words after
// some other command is not refused.
std::string_view RefusedCommandOf(std::string_view line);

// Finds the first line that falls under the rule in instruction text that
// arrives piece by piece (each as it came, line ends included), as the tool
// will read the pieces together. Keeps no more than one line.
class InstructionScanner {
  public:
    // Takes the next piece; nothing more is looked at once a line was refused.
    void Feed(std::string_view piece);
    // The first refused line so far; the last line counts even without a
    // line end.
    std::optional<RefusedInstruction> Refused() const;

  private:
    std::optional<RefusedInstruction> Check() const;
    void Keep(char c);

    std::string line_;
    int lineNumber_ = 1;
    bool afterCarriageReturn_ = false;
    std::optional<RefusedInstruction> refused_;
};

// The first line of `lines`, taken together as the tool reads them, that
// falls under the rule.
std::optional<RefusedInstruction> FindRefusedInstruction(const std::vector<std::string>& lines);

// "instruction line 3: MOGUL OUTPUT FILE names a file for the tool to write"
std::string DescribeRefusal(const RefusedInstruction& refused);

}  // namespace quarnelle
