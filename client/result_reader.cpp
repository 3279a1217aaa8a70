#include "client/result_reader.h"

#include <cctype>
#include <cstdlib>

#include "client/result_forms.h"

namespace quarnelle::client {

namespace {

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// A plain record's first word; an ERROR message may well hold a comma.
bool StartsPlainRecord(std::string_view line) {
    const std::vector<std::string_view> words = Words(line);
    if (!FragmentKind(words.front()).empty()) return true;
    std::string first(words.front());
    for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return first == "ERROR" || first == "NOHITS" || first == "STATS" || first == "DISTRIBUTION";
}

}  // namespace

std::string FragmentKind(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* kind : {"BOND", "ANGLE", "TORSION", "RING"}) {
        if (upper == kind) return upper;
    }
    return std::string();
}

std::size_t AtomsOfKind(const std::string& kind, bool& exact) {
    exact = kind != "RING";
    if (kind == "BOND") return 2;
    if (kind == "ANGLE") return 3;
    if (kind == "TORSION") return 4;
    return 3;
}

bool ReadNumber(std::string_view text, std::optional<double>& value) {
    value.reset();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return true;
    // strtod also takes "nan", "inf" and hexadecimal: none is a figure the tool writes.
    if (text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return false;
    const std::string copy(text);
    char* end = nullptr;
    const double number = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return false;
    value = number;
    return true;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        std::size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool ReadAtoms(std::string_view text, std::vector<int>& atoms) {
    atoms.clear();
    for (std::string_view word : Words(text)) {
        if (word.size() > 9 || word.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        const int atom = std::atoi(std::string(word).c_str());
        if (atom < 1) return false;
        atoms.push_back(atom);
    }
    return !atoms.empty();
}

std::string WhyAtomsDoNotFit(const std::string& kind, const std::vector<int>& atoms) {
    bool exact = true;
    const std::size_t needed = AtomsOfKind(kind, exact);
    if (exact ? atoms.size() == needed : atoms.size() >= needed) return std::string();
    return "a " + kind + " names " + (exact ? "" : "at least ") + std::to_string(needed) +
           " atoms, not " + std::to_string(atoms.size());
}

ResultReader::ResultReader() = default;
ResultReader::~ResultReader() = default;

void ResultReader::Feed(std::string_view piece) {
    for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos;) {
        partial_.append(piece.substr(0, end));
        ReadLine(partial_);
        partial_.clear();
        piece.remove_prefix(end + 1);
    }
    partial_.append(piece);
}

void ResultReader::ReadLine(std::string_view line) {
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlank(line)) return;
    if (!form_) {
        if (line.find(',') != std::string_view::npos && !StartsPlainRecord(line)) {
            form_ = StartCsvForm(line, lineNumber_, table_);
        } else {
            form_ = StartPlainForm();
            form_->Read(line, lineNumber_, table_);
        }
        return;
    }
    form_->Read(line, lineNumber_, table_);
}

ResultTable ResultReader::Finish() {
    if (!partial_.empty()) {
        ReadLine(partial_);
        partial_.clear();
    }
    if (form_) form_->Finish(table_);
    form_.reset();
    lineNumber_ = 0;
    return std::move(table_);
}

ResultTable ReadResult(std::string_view text) {
    ResultReader reader;
    reader.Feed(text);
    return reader.Finish();
}

}  // namespace quarnelle::client
