// The tool's CSV form: a header of column titles, then one row per fragment,
// a distribution's counts at the end of its row.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "client/result_forms.h"

namespace quarnelle::client {

namespace {

// The figures a row may hold, each found by its column's title.
enum Column {
    kKind,
    kAtoms,
    kLabels,
    kValue,
    kHits,
    kMean,
    kMedian,
    kSd,
    kZ,
    kDmin,
    kMinimum,
    kMaximum,
    kWidth,
    kBins,
    kCounts,
    kColumns
};

// Titles as the tool's versions and its CONFIG OUTPUT ITEMS words spell
// them, compared in lower case without anything but letters and digits:
// "z-score", "|z|" and "Z score" are the same column.
const struct {
    Column column;
    const char* titles[6];
} kTitles[] = {
    {kKind, {"type", "fragmenttype", "fragment", "kind"}},
    {kAtoms, {"atomindices", "atoms", "indices", "atomlist"}},
    {kLabels, {"atomlabels", "labels"}},
    {kValue, {"queryvalue", "value", "query"}},
    {kHits, {"nhits", "hits", "noofhits", "numberofhits"}},
    {kMean, {"mean"}},
    {kMedian, {"median"}},
    {kSd, {"sd", "std", "stddev", "standarddeviation", "stdev", "esd"}},
    {kZ, {"zscore", "z", "absz"}},
    {kDmin, {"dmin"}},
    {kMinimum, {"min", "minimum", "distributionminimum"}},
    {kMaximum, {"max", "maximum", "distributionmaximum"}},
    {kWidth, {"binwidth", "width"}},
    {kBins, {"nbins", "bins", "numberofbins"}},
    {kCounts, {"counts", "count", "bincounts", "distribution"}},
};

std::string Squeezed(std::string_view title) {
    std::string squeezed;
    for (char c : title) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            squeezed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return squeezed;
}

// Splits at commas; a field in double quotes may hold commas, and "" stands
// for one quote inside it.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string Trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::string();
    const std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

class CsvForm : public ResultForm {
  public:
    // `header` empty: the first line was a row, read with the usual columns.
    explicit CsvForm(const std::vector<std::string>& header) {
        std::fill(std::begin(at_), std::end(at_), -1);
        if (header.empty()) {
            // type, atom_indices, query_value, nhits, mean, median, sd, z-score, dmin,
            // min, max, bin_width, nbins, then the counts.
            int at = 0;
            for (int c = 0; c < kColumns; ++c) at_[c] = c == kLabels ? -1 : at++;
            width_ = at_[kCounts];
            return;
        }
        width_ = static_cast<int>(header.size());
        for (int i = 0; i < width_; ++i) {
            const std::string title = Squeezed(header[i]);
            bool known = false;
            for (const auto& entry : kTitles) {
                for (const char* name : entry.titles) {
                    if (name != nullptr && title == name && at_[entry.column] < 0) {
                        at_[entry.column] = i;
                        known = true;
                    }
                }
            }
            if (!known && !title.empty()) {
                extraAt_.push_back(i);
                extraTitles_.push_back(Trimmed(header[i]));
            }
        }
        // Counts without a title of their own follow the last titled column.
        if (at_[kCounts] < 0 && at_[kBins] >= 0) at_[kCounts] = width_;
    }

    const std::vector<std::string>& ExtraTitles() const { return extraTitles_; }

    void Read(std::string_view line, std::size_t number, ResultTable& table) override {
        std::string why;
        Fragment fragment;
        fragment.line = number;
        if (ReadRow(line, fragment, why)) {
            table.fragments.push_back(std::move(fragment));
        } else {
            table.unreadable.push_back({number, why});
        }
    }

  private:
    bool ReadRow(std::string_view line, Fragment& fragment, std::string& why) const {
        const std::string trimmed = Trimmed(line);
        if (Squeezed(trimmed.substr(0, 5)) == "error") {
            std::string message = trimmed.substr(5);
            message.erase(0, message.find_first_not_of(" \t,:"));
            fragment.error = message.empty() ? "(no message)" : message;
            return true;
        }
        if (at_[kKind] < 0 || at_[kAtoms] < 0) {
            why = "the header names no column for the fragment's type or its atoms";
            return false;
        }
        std::vector<std::string> fields = Fields(line);
        // The columns before the counts are always there, if only blank,
        // except in a row without hits, which may end after its atoms.
        const int fixed = at_[kCounts] >= 0 ? std::min(at_[kCounts], width_) : width_;
        const int present = static_cast<int>(fields.size());
        const bool hitsLeftOff = at_[kHits] >= 0 && at_[kHits] >= present;
        if (present < fixed && !hitsLeftOff) {
            why = "short row: " + std::to_string(fields.size()) + " fields where the header has " +
                  std::to_string(fixed);
            return false;
        }
        if (present <= std::max(at_[kKind], at_[kAtoms])) {
            why = "short row: no fragment type or atoms";
            return false;
        }
        if (present < fixed) fields.resize(fixed);
        fragment.kind = FragmentKind(Trimmed(fields[at_[kKind]]));
        if (fragment.kind.empty()) {
            why = "unknown fragment type \"" + Trimmed(fields[at_[kKind]]) + "\"";
            return false;
        }
        if (!ReadAtoms(fields[at_[kAtoms]], fragment.atoms)) {
            why = "atom numbers \"" + Trimmed(fields[at_[kAtoms]]) + "\" are not numbers from 1";
            return false;
        }
        why = WhyAtomsDoNotFit(fragment.kind, fragment.atoms);
        if (!why.empty()) return false;

        std::optional<double> bins;
        std::optional<double> minimum;
        std::optional<double> maximum;
        std::optional<double> width;
        const struct {
            Column column;
            std::optional<double>* figure;
        } figures[] = {{kValue, &fragment.value},
                       {kHits, &fragment.hits},
                       {kMean, &fragment.mean},
                       {kMedian, &fragment.median},
                       {kSd, &fragment.sd},
                       {kZ, &fragment.z},
                       {kDmin, &fragment.dmin},
                       {kMinimum, &minimum},
                       {kMaximum, &maximum},
                       {kWidth, &width},
                       {kBins, &bins}};
        // The bins' column comes before the counts, so it is read first.
        const int counted = at_[kBins] >= 0 && at_[kBins] < static_cast<int>(fields.size())
                                ? std::atoi(fields[at_[kBins]].c_str())
                                : 0;
        for (const auto& figure : figures) {
            const int at = FieldOf(figure.column, counted > 0 ? counted : 0);
            if (at < 0 || at >= static_cast<int>(fields.size())) continue;
            if (!ReadNumber(fields[at], *figure.figure)) {
                why = "\"" + Trimmed(fields[at]) + "\" is not a number (column " +
                      std::to_string(at + 1) + ")";
                return false;
            }
        }
        if (fragment.z) fragment.z = std::abs(*fragment.z);
        // A row without hits may leave every figure blank, hits included.
        if (at_[kHits] >= 0 && !fragment.hits) fragment.hits = 0;
        // Asked to leave out the z, the tool still gives what it follows from.
        const int shift = counted > 0 ? counted : 0;
        // A column the row does not reach reads as blank.
        const auto text = [&](Column column) {
            const int at = FieldOf(column, shift);
            return at >= 0 && at < static_cast<int>(fields.size()) ? std::string_view(fields[at])
                                                                   : std::string_view();
        };
        if (at_[kZ] < 0 && at_[kValue] >= 0 && at_[kMean] >= 0 && at_[kSd] >= 0) {
            fragment.z = ZFromPrinted(text(kValue), text(kMean), text(kSd));
            fragment.zComputed = fragment.z.has_value();
        }
        if (at_[kLabels] >= 0) {
            const int at = FieldOf(kLabels, shift);
            if (at < static_cast<int>(fields.size())) fragment.atomLabels = Trimmed(fields[at]);
        }
        for (int column : extraAt_) {
            const int at = ShiftedField(column, shift);
            fragment.extras.push_back(at < static_cast<int>(fields.size()) ? Trimmed(fields[at])
                                                                           : std::string());
        }
        return ReadDistribution(fields, bins, minimum, maximum, width, fragment, why);
    }

    // Where a column's figure is in a row with `bins` counts: a column the
    // header has after the counts moves along by that many.
    int FieldOf(Column column, int bins) const {
        const int at = at_[column];
        return at < 0 ? -1 : ShiftedField(at, bins);
    }

    int ShiftedField(int at, int bins) const {
        if (at_[kCounts] >= 0 && at > at_[kCounts]) return at - 1 + bins;
        return at;
    }

    bool ReadDistribution(const std::vector<std::string>& fields, std::optional<double> bins,
                          std::optional<double> minimum, std::optional<double> maximum,
                          std::optional<double> width, Fragment& fragment, std::string& why) const {
        if (!bins || *bins <= 0 || at_[kCounts] < 0) return true;
        const int wanted = static_cast<int>(*bins);
        if (wanted != *bins || wanted > 100000) {
            why = "the number of bins is not a whole number";
            return false;
        }
        const int first = at_[kCounts];
        const int present = static_cast<int>(fields.size()) - first;
        if (present < wanted) {
            why = "short row: " + std::to_string(std::max(present, 0)) + " counts for " +
                  std::to_string(wanted) + " bins";
            return false;
        }
        Distribution distribution;
        for (int i = 0; i < wanted; ++i) {
            std::optional<double> count;
            if (!ReadNumber(fields[first + i], count) || !count || *count < 0) {
                why = "count " + std::to_string(i + 1) + " of the distribution, \"" +
                      Trimmed(fields[first + i]) + "\", is not a number of hits";
                return false;
            }
            distribution.counts.push_back(*count);
        }
        if (!minimum || !width || *width <= 0) {
            why = "a distribution without its minimum or bin width";
            return false;
        }
        distribution.minimum = *minimum;
        distribution.width = *width;
        distribution.maximum = maximum ? *maximum : *minimum + *width * wanted;
        fragment.distribution = std::move(distribution);
        return true;
    }

    int at_[kColumns];          // the column of each figure, or -1
    int width_ = 0;             // columns in the header
    std::vector<int> extraAt_;  // columns whose titles name no figure
    std::vector<std::string> extraTitles_;
};

}  // namespace

std::unique_ptr<ResultForm> StartCsvForm(std::string_view header, std::size_t number,
                                         ResultTable& table) {
    const std::vector<std::string> fields = Fields(header);
    if (!FragmentKind(Trimmed(fields.front())).empty()) {
        auto form = std::make_unique<CsvForm>(std::vector<std::string>());
        form->Read(header, number, table);
        return form;
    }
    auto form = std::make_unique<CsvForm>(fields);
    table.extraTitles = form->ExtraTitles();
    return form;
}

}  // namespace quarnelle::client
