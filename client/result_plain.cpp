// The tool's plain records: a fragment line ("BOND 1 2 1.349 ..."), then
// STATS, DISTRIBUTION or NOHITS for it; ERROR may stand anywhere.
#include <cctype>
#include <cmath>

#include "client/result_forms.h"

namespace quarnelle::client {

namespace {

std::string Upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// This accepts digits only, of any length; ReadAtoms enforces the range later.
bool IsAtomNumber(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// Lines arrive in order from ResultReader, and each is judged against the fragment line read
// before it. A line that fits nowhere becomes an unreadable row carrying its number and a reason.
class PlainForm : public ResultForm {
  public:
    void Read(std::string_view line, std::size_t number, ResultTable& table) override {
        const std::vector<std::string_view> words = Words(line);
        // words is never empty, because ResultReader skips blank lines before calling Read.
        const std::string keyword = Upper(words.front());
        std::string why;
        if (!FragmentKind(keyword).empty()) {
            Fragment fragment;
            fragment.line = number;
            if (ReadFragment(words, fragment, why)) {
                table.fragments.push_back(std::move(fragment));
                current_ = table.fragments.size();
                return;
            }
            // Its STATS and DISTRIBUTION must not go to the fragment before.
            current_ = 0;
        } else if (keyword == "ERROR") {
            // Skips the leading blanks and then the five letters of the keyword, whatever their
            // case. Blanks and colons are then dropped from the start of the rest, so "error: no
            // file" gives "no file".
            std::string_view message = line.substr(line.find_first_not_of(" \t"));
            message.remove_prefix(5);
            const std::size_t start = message.find_first_not_of(" \t:");
            message = start == std::string_view::npos ? std::string_view() : message.substr(start);
            // Right after its fragment line, the error is that fragment's.
            const std::string text = message.empty() ? "(no message)" : std::string(message);
            // An ERROR after a fragment line but before any of its measurements belongs to that
            // fragment. Otherwise it becomes a row of its own with an empty kind, which
            // FragmentRows does not count.
            if (current_ > 0 && !measured_) {
                table.fragments[current_ - 1].error = text;
                measured_ = true;
            } else {
                Fragment error;
                error.line = number;
                error.error = text;
                table.fragments.push_back(std::move(error));
            }
            return;
        } else if (current_ == 0) {
            why = keyword == "STATS" || keyword == "DISTRIBUTION" || keyword == "NOHITS"
                      ? keyword + " without a fragment line before it"
                      : "not a line of the result";
        } else {
            Fragment& fragment = table.fragments[current_ - 1];
            if (keyword == "NOHITS") {
                fragment.hits = 0;
                measured_ = true;
                return;
            }
            // A failing reader sets why. An unknown keyword leaves why empty and falls through to
            // the generic reason.
            if (keyword == "STATS" && ReadStats(words, fragment, why)) return;
            if (keyword == "DISTRIBUTION" && ReadDistribution(words, fragment, why)) return;
            if (why.empty()) why = "not a line of the result";
        }
        table.unreadable.push_back({number, why});
    }

  private:
    bool ReadFragment(const std::vector<std::string_view>& words, Fragment& fragment,
                      std::string& why) {
        fragment.kind = FragmentKind(words.front());
        bool exact = true;
        const std::size_t needed = AtomsOfKind(fragment.kind, exact);
        // Example: for "BOND 1 2 1.349", needed is 2, words 1 and 2 become atoms, and word 3 is
        // the value. For "RING 1 2 3 4 5 6 1.392" the loop stops at 1.392 because of its dot. For
        // "RING 1 2 3 4 5 6 7" every word is taken, and the 7 is handed back below as the value.
        std::size_t at = 1;
        // A ring's atoms run up to the first word that is no atom number.
        while (at < words.size() && (exact ? at <= needed : IsAtomNumber(words[at]))) {
            std::vector<int> one;
            // ReadAtoms on a single word yields exactly one number. It refuses 0 and words longer
            // than nine digits.
            if (!ReadAtoms(words[at], one)) {
                why = "atom number \"" + std::string(words[at]) + "\" is not a number from 1";
                return false;
            }
            fragment.atoms.push_back(one.front());
            ++at;
        }
        // A ring's last number is its value when nothing follows it.
        if (!exact && at == words.size() && fragment.atoms.size() > needed) {
            fragment.atoms.pop_back();
            --at;
        }
        why = WhyAtomsDoNotFit(fragment.kind, fragment.atoms);
        if (!why.empty()) return false;
        if (at == words.size()) {
            why = "a " + fragment.kind + " line without its value";
            return false;
        }
        if (!ReadNumber(words[at], fragment.value) || !fragment.value) {
            why = "value \"" + std::string(words[at]) + "\" is not a number";
            return false;
        }
        valueText_ = std::string(words[at]);
        // The printed text is kept for ZFromPrinted. Resetting measured_ lets an ERROR on the next
        // line belong to this fragment.
        measured_ = false;
        return true;
    }

    // STATS hits mean min max median sd
    bool ReadStats(const std::vector<std::string_view>& words, Fragment& fragment,
                   std::string& why) {
        std::optional<double> figures[6];
        // words[0] is STATS, so seven words give six figures; any words after them are ignored.
        if (words.size() < 7) {
            why = "STATS with " + std::to_string(words.size() - 1) + " figures, not 6";
            return false;
        }
        for (std::size_t i = 0; i < 6; ++i) {
            if (!ReadNumber(words[i + 1], figures[i])) {
                why = "STATS figure \"" + std::string(words[i + 1]) + "\" is not a number";
                return false;
            }
        }
        // figures[2] and figures[3], the minimum and maximum, must parse but are not stored.
        fragment.hits = figures[0];
        fragment.mean = figures[1];
        fragment.median = figures[4];
        fragment.sd = figures[5];
        // The plain form has no z: it follows from the figures as printed.
        fragment.z = ZFromPrinted(valueText_, words[2], words[6]);
        fragment.zComputed = fragment.z.has_value();
        measured_ = true;
        return true;
    }

    // DISTRIBUTION min max width nbins : c1 ... cn
    bool ReadDistribution(const std::vector<std::string_view>& words, Fragment& fragment,
                          std::string& why) {
        std::optional<double> figures[4];
        // words[5] must be the colon, so "DISTRIBUTION 0 5 0.5 10 : ..." has its four figures in
        // words 1 to 4 and its counts from word 6 on.
        bool read = words.size() >= 6 && words[5] == ":";
        for (std::size_t i = 0; read && i < 4; ++i) {
            read = ReadNumber(words[i + 1], figures[i]) && figures[i];
        }
        // The width must be positive, and nbins must be a whole number from 1 to 100000 before it
        // is cast to size_t.
        if (!read || *figures[2] <= 0 || *figures[3] < 1 || *figures[3] > 100000 ||
            *figures[3] != std::floor(*figures[3])) {
            why = "DISTRIBUTION is not \"min max width nbins : counts\"";
            return false;
        }
        const std::size_t bins = static_cast<std::size_t>(*figures[3]);
        // Example: nbins 10 needs exactly ten counts after the colon, which makes 16 words in all.
        if (words.size() - 6 != bins) {
            why = "DISTRIBUTION has " + std::to_string(words.size() - 6) + " counts for " +
                  std::to_string(bins) + " bins";
            return false;
        }
        Distribution distribution{*figures[0], *figures[1], *figures[2], {}};
        for (std::size_t i = 6; i < words.size(); ++i) {
            std::optional<double> count;
            // A count may be fractional but not negative.
            if (!ReadNumber(words[i], count) || !count || *count < 0) {
                why =
                    "DISTRIBUTION count \"" + std::string(words[i]) + "\" is not a number of hits";
                return false;
            }
            distribution.counts.push_back(*count);
        }
        fragment.distribution = std::move(distribution);
        measured_ = true;
        return true;
    }

    std::size_t current_ = 0;  // the last fragment line's place in the table, from 1; 0: none
    bool measured_ = false;    // the current fragment has its STATS, DISTRIBUTION or NOHITS
    std::string valueText_;    // the current fragment's value as printed
};

}  // namespace

// Each call makes a new form with no current fragment.
std::unique_ptr<ResultForm> StartPlainForm() { return std::make_unique<PlainForm>(); }

}  // namespace quarnelle::client
