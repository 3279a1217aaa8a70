#include "protocol/instruction_guard.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

namespace quarnelle {

namespace {

// The commands public clients send, each as its words, one blank between
// them. The molecule, the result file and the tool's window are not among
// them: the server writes the first two itself, and the window would wait
// for a person on the server's desktop.
constexpr std::array<std::string_view, 7> kClientCommands = {{
    "BOND",
    "ANGLE",
    "TORSION",
    "RING",
    "CONFIG",
    "MOGUL OUTPUT DISTRIBUTION",
    "MOGUL EDIT",
}};

// The longest a command's words can reach, with room for the word after the
// longest: all a line's start needs to be compared or named.
constexpr std::size_t kLongestKept = 64;
constexpr std::size_t kMostWords = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '_'; }

bool IsAllowedByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Up to `most` words of `text`, split at blanks.
std::vector<std::string_view> Words(std::string_view text, std::size_t most) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (words.size() < most) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !IsBlank(text[at])) ++at;
        if (at == start) break;
        words.push_back(text.substr(start, at - start));
    }
    return words;
}

bool SameWord(std::string_view word, std::string_view rule) {
    if (word.size() != rule.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Upper(word[i]) != rule[i]) return false;
    }
    return true;
}

// Empty when `head` begins with a client command; otherwise the reason,
// naming the line's words as far as some command agreed with them and the
// first one where none did.
std::string WhyNotACommand(std::string_view head) {
    const std::vector<std::string_view> words = Words(head, kMostWords);
    std::size_t agreed = 0;
    for (std::string_view command : kClientCommands) {
        const std::vector<std::string_view> rule = Words(command, kMostWords);
        std::size_t k = 0;
        while (k < rule.size() && k < words.size() && SameWord(words[k], rule[k])) ++k;
        if (k == rule.size()) return std::string();
        agreed = std::max(agreed, k);
    }
    const std::size_t named = std::min(agreed + 1, words.size());
    std::string shown;
    if (named > 0) {
        const std::string_view end = words[named - 1];
        shown.assign(words[0].data(), end.data() + end.size());
    }
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    return "not a command clients send: " + shown;
}

std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
    return text;
}

}  // namespace

std::string WhyInstructionRefused(std::string_view line) {
    InstructionScanner scanner;
    scanner.Feed(line);
    std::optional<RefusedInstruction> refused = scanner.Refused();
    return refused ? refused->reason : std::string();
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
        if (c == '\n' || c == '\r') {
            EndLine();
        } else {
            Take(c);
        }
    }
}

// A byte outside the rule refuses its line at once: other systems read some
// of them (a vertical tab, NEL, U+2028) as line ends and others (a no-break
// space, a dotless i, fullwidth letters) as the letters or blanks they
// resemble. Of the rest, the start of the line is kept with its runs of
// blanks taken together, and only as far as a command could reach, however
// long the line is.
void InstructionScanner::Take(char c) {
    ++column_;
    if (!IsAllowedByte(c)) {
        refused_ = RefusedInstruction{lineNumber_, "byte " + Hex(static_cast<unsigned char>(c)) +
                                                       " at column " + std::to_string(column_) +
                                                       " is neither printable ASCII nor a tab"};
        return;
    }
    if (column_ == 1) first_ = c;
    if (firstShown_ == 0 && c != ' ' && c != '\t') firstShown_ = c;
    if (!IsBlank(c)) last_ = c;
    if (head_.size() >= kLongestKept) return;
    if (!IsBlank(c) || head_.empty() || !IsBlank(head_.back())) head_ += c;
}

void InstructionScanner::EndLine() {
    refused_ = Check();
    head_.clear();
    column_ = 0;
    first_ = 0;
    firstShown_ = 0;
    last_ = 0;
    ++lineNumber_;
}

std::optional<RefusedInstruction> InstructionScanner::Refused() const {
    return refused_ ? refused_ : Check();
}

std::optional<RefusedInstruction> InstructionScanner::Check() const {
    if (refused_) return refused_;
    const auto refuse = [this](std::string reason) {
        return std::optional<RefusedInstruction>(
            RefusedInstruction{lineNumber_, std::move(reason)});
    };
    if (firstShown_ == 0) return std::nullopt;  // blank
    if (firstShown_ != '#') {
        if (IsBlank(first_)) {
            return refuse(
                "begins with a blank, so the tool could take it for the rest of the "
                "line before");
        }
        std::string why = WhyNotACommand(head_);
        if (!why.empty()) return refuse(std::move(why));
    }
    if (last_ == '\\' || last_ == '&') {
        return refuse(std::string("ends with a continuation mark '") + last_ +
                      "', so the tool could take the next line for the rest of it");
    }
    return std::nullopt;
}

std::optional<RefusedInstruction> FindRefusedInstruction(const std::vector<std::string>& lines) {
    InstructionScanner scanner;
    for (const std::string& piece : lines) scanner.Feed(piece);
    return scanner.Refused();
}

std::string DescribeRefusal(const RefusedInstruction& refused) {
    return "instruction line " + std::to_string(refused.lineNumber) + ": " + refused.reason;
}

}  // namespace quarnelle
