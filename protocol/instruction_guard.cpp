#include "protocol/instruction_guard.h"

#include <array>
#include <cstddef>

namespace quarnelle {

namespace {

struct GuardedCommand {
    std::string_view command;  // its words, one blank between them
    const char* reason;
};

// One row a command. The molecule's commands are refused as a family: each
// of them names a file or a structure the tool is to read.
constexpr std::array<GuardedCommand, 4> kGuardedCommands = {{
    {"MOGUL MOLECULE", "names a file for the tool to read"},
    {"MOGUL OUTPUT FILE", "names a file for the tool to write"},
    {"MOGUL OUTPUT_FILE", "names a file for the tool to write"},
    {"MOGUL GUI", "opens the tool's window"},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The next word of `text` from `at`, blanks before it skipped; `at` ends up
// just past it. Empty at the end of the text.
std::string_view NextWord(std::string_view text, std::size_t& at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    return text.substr(start, at - start);
}

bool SameWord(std::string_view word, std::string_view rule) {
    if (word.size() != rule.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Upper(word[i]) != rule[i]) return false;
    }
    return true;
}

bool StartsWithCommand(std::string_view line, std::string_view command) {
    std::size_t inLine = 0;
    std::size_t inCommand = 0;
    for (;;) {
        std::string_view rule = NextWord(command, inCommand);
        if (rule.empty()) return true;
        if (!SameWord(NextWord(line, inLine), rule)) return false;
    }
}

const GuardedCommand* GuardedCommandOf(std::string_view line) {
    for (const GuardedCommand& guarded : kGuardedCommands) {
        if (StartsWithCommand(line, guarded.command)) return &guarded;
    }
    return nullptr;
}

}  // namespace

std::string_view RefusedCommandOf(std::string_view line) {
    const GuardedCommand* guarded = GuardedCommandOf(line);
    return guarded != nullptr ? guarded->command : std::string_view();
}

void InstructionScanner::Feed(std::string_view piece) {
    // The tool may take a lone carriage return for a line end, so it ends a
    // line here too; a carriage return and a line feed end one line together,
    // also when they came in different pieces.
    for (char c : piece) {
        if (refused_) return;
        if (c == '\n' && afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            continue;
        }
        afterCarriageReturn_ = c == '\r';
        if (c != '\n' && c != '\r') {
            Keep(c);
            continue;
        }
        refused_ = Check();
        line_.clear();
        ++lineNumber_;
    }
}

// Blanks do not matter, and the rule looks at a line's first words only: so a
// line is kept with its blanks run together, and only as far as any rule
// could reach, however long it is.
void InstructionScanner::Keep(char c) {
    constexpr std::size_t kLongestKept = 64;
    if (line_.size() >= kLongestKept) return;
    if (!IsBlank(c)) {
        line_ += c;
    } else if (!line_.empty() && line_.back() != ' ') {
        line_ += ' ';
    }
}

std::optional<RefusedInstruction> InstructionScanner::Refused() const {
    return refused_ ? refused_ : Check();
}

std::optional<RefusedInstruction> InstructionScanner::Check() const {
    if (const GuardedCommand* guarded = GuardedCommandOf(line_)) {
        return RefusedInstruction{lineNumber_, std::string(guarded->command), guarded->reason};
    }
    return std::nullopt;
}

std::optional<RefusedInstruction> FindRefusedInstruction(const std::vector<std::string>& lines) {
    InstructionScanner scanner;
    for (const std::string& piece : lines) scanner.Feed(piece);
    return scanner.Refused();
}

std::string DescribeRefusal(const RefusedInstruction& refused) {
    return "instruction line " + std::to_string(refused.lineNumber) + ": " + refused.command + " " +
           refused.reason;
}

}  // namespace quarnelle
