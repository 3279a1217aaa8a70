/*
 * Turns the tool's result text, fed in pieces of any size, into a ResultTable. Feed cuts the
 * pieces into lines and buffers an unfinished one. ReadLine numbers each line, skips blank ones,
 * picks the CSV or plain form from the first non-blank line, and hands every later line to that
 * form. Finish reads a last line that has no line end and lets the form complete the table. The
 * free helpers parse words, numbers, atom lists and printed figures for both forms.
 */
#include "client/result_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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
    // Without this check, a plain first line such as "ERROR: x, y" would be taken for a CSV
    // header.
    return first == "ERROR" || first == "NOHITS" || first == "STATS" || first == "DISTRIBUTION";
}

// A figure printed in fixed decimals as an integer count of its last
// digit: "-1.374" gives -1374 and 3 decimals. False for anything longer
// or in another notation.
bool ReadDecimal(std::string_view text, long long& units, int& decimals) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    units = 0;
    decimals = -1;
    int digits = 0;
    for (char c : text) {
        // Only the first dot is the decimal point; a second dot fails as an unknown character.
        if (c == '.' && decimals < 0) {
            decimals = 0;
        } else if (c >= '0' && c <= '9') {
            // Beyond 15 digits a double no longer holds the count exactly.
            if (++digits > 15) return false;
            units = units * 10 + (c - '0');
            if (decimals >= 0) ++decimals;
        } else {
            return false;
        }
    }
    // A sign or a dot on its own holds no digit and is refused.
    if (digits == 0) return false;
    if (decimals < 0) decimals = 0;
    if (negative) units = -units;
    return true;
}

// `units` times 10 to the `by`, while a double still holds it exactly.
bool Scaled(long long units, int by, long long& scaled) {
    // The bound is checked before each multiplication, so the result stays within 2^52 and
    // converts to double without rounding.
    constexpr long long kExactInDouble = 1LL << 52;
    for (int i = 0; i < by; ++i) {
        if (units > kExactInDouble / 10 || units < -kExactInDouble / 10) return false;
        units *= 10;
    }
    scaled = units;
    return true;
}

}  // namespace

std::size_t ResultTable::FragmentRows() const {
    std::size_t rows = 0;
    // ERROR rows carry no kind, so they are not counted.
    for (const Fragment& fragment : fragments) rows += fragment.kind.empty() ? 0 : 1;
    return rows;
}

std::optional<double> ZFromPrinted(std::string_view value, std::string_view mean,
                                   std::string_view sd) {
    std::optional<double> figures[3];
    for (int i = 0; i < 3; ++i) {
        if (!ReadNumber(i == 0 ? value : i == 1 ? mean : sd, figures[i]) || !figures[i]) {
            return std::nullopt;
        }
    }
    if (!(*figures[2] > 0)) return std::nullopt;
    long long units[3];
    int decimals[3];
    bool exact = ReadDecimal(value, units[0], decimals[0]) &&
                 ReadDecimal(mean, units[1], decimals[1]) && ReadDecimal(sd, units[2], decimals[2]);
    // Example: value "1.37", mean "1.326" and sd "0.02" have 2, 3 and 2 decimals. All three are
    // brought to 3 decimals, giving 1370, 1326 and 20, so z is 44 / 20 = 2.2.
    const int common = exact ? std::max({decimals[0], decimals[1], decimals[2]}) : 0;
    if (exact) {
        long long scaled[3];
        for (int i = 0; i < 3 && exact; ++i) {
            exact = Scaled(units[i], common - decimals[i], scaled[i]);
        }
        // Two whole numbers held exactly: their quotient is rounded once,
        // as the decimal figures' own quotient would be.
        if (exact) {
            return static_cast<double>(std::llabs(scaled[0] - scaled[1])) /
                   static_cast<double>(scaled[2]);
        }
    }
    // Figures in exponent notation, or with more than 15 digits, fall back to the parsed doubles.
    return std::fabs(*figures[0] - *figures[1]) / *figures[2];
}

std::string FragmentKind(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* kind : {"BOND", "ANGLE", "TORSION", "RING"}) {
        if (upper == kind) return upper;
    }
    return std::string();
}

std::size_t AtomsOfKind(const std::string& kind, bool& exact) {
    // Only RING is open-ended; it needs at least 3 atoms.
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
    // Splits at spaces and tabs only. The views point into line, so they stay valid only as long
    // as its text does.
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
        // At most nine digits keeps atoi within int, since 999999999 is below 2^31. A zero such as
        // "0" or "00" is refused next.
        if (word.size() > 9 || word.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        const int atom = std::atoi(std::string(word).c_str());
        if (atom < 1) return false;
        atoms.push_back(atom);
    }
    // Blank text yields no atoms and so returns false.
    return !atoms.empty();
}

std::string WhyAtomsDoNotFit(const std::string& kind, const std::vector<int>& atoms) {
    bool exact = true;
    const std::size_t needed = AtomsOfKind(kind, exact);
    // Example: a RING with 2 atoms gives "a RING names at least 3 atoms, not 2".
    if (exact ? atoms.size() == needed : atoms.size() >= needed) return std::string();
    return "a " + kind + " names " + (exact ? "" : "at least ") + std::to_string(needed) +
           " atoms, not " + std::to_string(atoms.size());
}

ResultReader::ResultReader() = default;
ResultReader::~ResultReader() = default;

void ResultReader::Feed(std::string_view piece) {
    // A line split across pieces is joined in partial_: Feed("BO") followed by Feed("ND 1 2
    // 1.3\n") reads the single line "BOND 1 2 1.3".
    for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos;) {
        partial_.append(piece.substr(0, end));
        ReadLine(partial_);
        partial_.clear();
        piece.remove_prefix(end + 1);
    }
    partial_.append(piece);
}

void ResultReader::ReadLine(std::string_view line) {
    // Lines are counted before blank ones are skipped, so row numbers match the text's own lines.
    // A CR before the LF is dropped.
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlank(line)) return;
    if (!form_) {
        if (line.find(',') != std::string_view::npos && !StartsPlainRecord(line)) {
            // The CSV form takes this first line as its header itself, whereas the plain form must
            // read it as its first record.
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
    // Without this, a last line that has no line end would be lost.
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
