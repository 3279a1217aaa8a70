#include "standin_result.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sstream>

#include "standin_text.h"

namespace standin {

namespace {

const struct {
    Item item;
    const char* word;   // in CONFIG OUTPUT ITEMS
    const char* title;  // in the header
} kItems[] = {
    {Item::kFragmentType, "fragment_type", "Fragment Type"},
    {Item::kAtomIndices, "atom_indices", "Atom Indices"},
    {Item::kAtomLabels, "atom_labels", "Atom Labels"},
    {Item::kQueryValue, "query_value", "Query Value"},
    {Item::kHits, "nhits", "Hits"},
    {Item::kMean, "mean", "Mean"},
    {Item::kMedian, "median", "Median"},
    {Item::kSd, "sd", "Standard Deviation"},
    {Item::kZ, "z-score", "|z-score|"},
    {Item::kDmin, "dmin", "d(min)"},
};

// What public clients ask for.
const Item kUsualItems[] = {Item::kFragmentType, Item::kAtomIndices, Item::kQueryValue,
                            Item::kHits,         Item::kMean,        Item::kMedian,
                            Item::kSd,           Item::kZ,           Item::kDmin};

// The counts that follow have no title of their own.
const char kDistributionTitles[] =
    "Distribution Minimum,Distribution Maximum,Bin Width,Number of Bins";

std::string Fixed(double figure, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, figure);
    return text;
}

// The figure a reader gets back from its printed form.
double AsPrinted(double figure, int decimals) {
    return std::strtod(Fixed(figure, decimals).c_str(), nullptr);
}

// One fragment as the tool would have looked it up. Every figure is already
// rounded as it is printed, so that |z| and d(min) follow from the row.
struct Lookup {
    std::string kind;
    std::vector<int> atoms;  // 1-based
    int decimals = 2;        // of the value, mean, median, sd and the bins' edges
    double value = 0;
    int hits = 0;  // none: nothing but the type and the atoms
    double mean = 0;
    double median = 0;
    double sd = 0;  // meaningful from two hits on
    double low = 0;
    double width = 0;
    std::vector<int> counts;

    double Z() const { return std::fabs(value - mean) / sd; }
};

int BinOf(double figure, const Lookup& f) {
    const int bin = static_cast<int>(std::floor((figure - f.low) / f.width));
    return std::max(0, std::min(static_cast<int>(f.counts.size()) - 1, bin));
}

double Bell(double x, double mean, double sd) {
    return std::exp(-0.5 * std::pow((x - mean) / sd, 2));
}

// A bell around the mean that adds up to the hits, as the tool's counts do.
// Torsions are folded into 0 to 180 degrees, as the tool folds the sign away.
void SpreadHits(Lookup& f, int bins) {
    f.counts.assign(bins, 0);
    if (f.hits == 1) {
        f.counts[BinOf(f.mean, f)] = 1;
        return;
    }
    const bool folded = f.kind == "TORSION";
    int total = 0;
    for (int bin = 0; bin < bins; ++bin) {
        const double centre = f.low + (bin + 0.5) * f.width;
        double density = Bell(centre, f.mean, f.sd);
        if (folded) density += Bell(-centre, f.mean, f.sd) + Bell(360 - centre, f.mean, f.sd);
        f.counts[bin] = static_cast<int>(f.hits * f.width / (f.sd * 2.5066) * density + 0.5);
        total += f.counts[bin];
    }
    const auto largest = std::max_element(f.counts.begin(), f.counts.end());
    *largest = std::max(0, *largest + f.hits - total);
}

// `hits` spread as a bell of `sd` around `mean`, in `bins` bins of `width`
// from `low`.
Lookup Found(const char* kind, std::vector<int> atoms, int decimals, double value, int hits,
             double mean, double sd, double low, double width, int bins) {
    Lookup f;
    f.kind = kind;
    f.atoms = std::move(atoms);
    f.decimals = decimals;
    f.hits = hits;
    if (hits == 0) return f;
    f.value = AsPrinted(value, decimals);
    f.mean = AsPrinted(mean, decimals);
    // With one hit, it is the mean and the median; no spread.
    f.median = hits == 1 ? f.mean : AsPrinted(mean + sd * 0.05, decimals);
    f.sd = AsPrinted(sd, decimals);
    f.low = AsPrinted(low, decimals);
    f.width = AsPrinted(width, decimals);
    SpreadHits(f, bins);
    // No row on the usual limit itself, where a reader's rounding would
    // decide its flag.
    if (hits > 1 && Fixed(f.Z(), 3) == "2.000") {
        const double unit = std::pow(10.0, -decimals);
        f.value = AsPrinted(f.value + (f.value > f.mean ? -unit : unit), decimals);
    }
    return f;
}

// The distance from the value to the nearest hit: to the next bin with hits,
// or, inside one, about the spacing of its hits.
double Dmin(const Lookup& f) {
    if (f.hits == 1) return std::fabs(f.value - f.mean);
    const int at = BinOf(f.value, f);
    if (f.counts[at] > 0) return f.width / (f.counts[at] + 1);
    double nearest = std::numeric_limits<double>::max();
    for (int bin = 0; bin < static_cast<int>(f.counts.size()); ++bin) {
        if (f.counts[bin] == 0) continue;
        const double start = f.low + bin * f.width;
        nearest = std::min(nearest, bin < at ? f.value - (start + f.width) : start - f.value);
    }
    return std::max(0.0, nearest);
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? separator : "") + parts[i];
    return text;
}

// A field with a comma or a quote in double quotes, as CSV has it.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string ItemField(Item item, const Lookup& f, const std::vector<std::string>& labels) {
    const bool found = f.hits > 0;
    const bool spread = f.hits > 1;
    switch (item) {
        case Item::kFragmentType:
            return f.kind;
        case Item::kAtomIndices: {
            std::vector<std::string> numbers;
            for (int atom : f.atoms) numbers.push_back(std::to_string(atom));
            return Joined(numbers, " ");
        }
        case Item::kAtomLabels: {
            std::vector<std::string> names;
            for (int atom : f.atoms) {
                if (atom >= 1 && atom <= static_cast<int>(labels.size())) {
                    names.push_back(labels[atom - 1]);
                }
            }
            return Field(Joined(names, " "));
        }
        case Item::kQueryValue:
            return found ? Fixed(f.value, f.decimals) : "";
        case Item::kHits:
            return found ? std::to_string(f.hits) : "";
        case Item::kMean:
            return found ? Fixed(f.mean, f.decimals) : "";
        case Item::kMedian:
            return found ? Fixed(f.median, f.decimals) : "";
        case Item::kSd:
            return spread ? Fixed(f.sd, f.decimals) : "";
        case Item::kZ:
            return spread ? Fixed(f.Z(), 3) : "";
        case Item::kDmin:
            // Torsions are read by it; for bonds and angles it stays blank.
            return found && f.kind == "TORSION" ? Fixed(Dmin(f), 2) : "";
    }
    return "";
}

std::string Row(const ResultShape& shape, const std::vector<std::string>& labels, const Lookup& f) {
    std::vector<std::string> fields;
    for (Item item : shape.items) fields.push_back(ItemField(item, f, labels));
    if (shape.distribution) {
        if (f.hits == 0) {
            fields.insert(fields.end(), 4, "");
        } else {
            const int bins = static_cast<int>(f.counts.size());
            fields.push_back(Fixed(f.low, f.decimals));
            fields.push_back(Fixed(f.low + bins * f.width, f.decimals));
            fields.push_back(Fixed(f.width, f.decimals));
            fields.push_back(std::to_string(bins));
            for (int count : f.counts) fields.push_back(std::to_string(count));
        }
    }
    return Joined(fields, ",") + shape.lineEnd;
}

// The atoms of a fragment of `count` atoms starting at the `index`th, in a
// chain that wraps round the molecule.
std::vector<int> Chain(int index, int count, int atoms) {
    std::vector<int> chain;
    for (int k = 0; k < count; ++k) {
        chain.push_back(atoms >= count ? (index + k) % atoms + 1 : index + k + 1);
    }
    return chain;
}

// Every 13th bond has one hit and every 17th none; the others lie up to
// 2.9 sd from the mean, alternately above and below it.
Lookup Bond(int index, int atoms) {
    const int hits = index % 17 == 16 ? 0 : index % 13 == 12 ? 1 : 100 + index % 900;
    const double offset = (index % 30) * 0.1 * (index % 2 == 0 ? 1 : -1);
    std::vector<int> pair = atoms > 0 ? std::vector<int>{index % atoms + 1, (index + 1) % atoms + 1}
                                      : std::vector<int>{index + 1, index + 2};
    return Found("BOND", std::move(pair), 3, 1.372 + offset * 0.014, hits, 1.372, 0.014, 1.30, 0.01,
                 15);
}

std::string GeometryRows(const ResultShape& shape, const std::vector<std::string>& labels) {
    const int atoms = static_cast<int>(labels.size());
    const int count = atoms > 0 ? atoms : 3;
    // Offsets from the mean in sd, most of them ordinary.
    const double offsets[] = {-0.8, 0.3, 1.1, -1.4, 0.6, -0.2, 1.7, 0.9, -1.1};
    std::string rows;
    for (int i = 0; shape.angles && i < count; ++i) {
        const double mean = 109.5 + (i % 5) * 2.5;
        const double sd = 1.5 + (i % 3) * 0.5;
        const double offset = i % 9 == 4 ? 3.4 : offsets[i % 9];
        const int hits = i % 11 == 7 ? 3 : 40 + (i * 37) % 900;
        rows += Row(shape, labels,
                    Found("ANGLE", Chain(i, 3, atoms), 2, mean + offset * sd, hits, mean, sd,
                          mean - 7.5 * sd * 0.6, sd * 0.6, 15));
    }
    for (int i = 0; shape.torsions && i < count; ++i) {
        const double mean = i % 2 == 0 ? 175.0 : 62.0;
        const double sd = 4.0 + (i % 4) * 2.0;
        const double offset = i % 7 == 5 ? -4.2 : offsets[(i + 3) % 9];
        const double value = std::min(180.0, mean + offset * sd);
        const int hits = i % 13 == 9 ? 1 : 25 + (i * 53) % 700;
        rows += Row(shape, labels,
                    Found("TORSION", Chain(i, 4, atoms), 2, value, hits, mean, sd, 0, 10, 18));
    }
    for (int i = 0; shape.rings && i < std::max(1, count / 6); ++i) {
        const int hits = i == 1 ? 0 : 120 + i * 40;
        rows += Row(
            shape, labels,
            Found("RING", Chain(i * 6, 6, atoms), 2, 4.0 + i * 1.5, hits, 5.0, 3.0, -7.0, 1.6, 15));
    }
    return rows;
}

}  // namespace

ResultShape ShapeAskedFor(const std::string& instructionBytes) {
    ResultShape shape;
    shape.items.assign(std::begin(kUsualItems), std::end(kUsualItems));
    // The client's lines ask for CR LF when they end with one CR more than
    // the server's own header line: where the server writes the file in
    // text mode (Windows), every line of it gains one.
    const auto trailingReturns = [](const std::string& line) {
        std::size_t count = 0;
        while (count < line.size() && line[line.size() - 1 - count] == '\r') ++count;
        return count;
    };
    std::size_t ownReturns = 0;
    {
        std::istringstream header(instructionBytes);
        for (std::string line; std::getline(header, line);) {
            if (Upper(line).rfind("MOGUL MOLECULE FILE ", 0) == 0)
                ownReturns = trailingReturns(line);
        }
    }
    std::istringstream in(instructionBytes);
    for (std::string line; std::getline(in, line);) {
        if (trailingReturns(line) > ownReturns) shape.lineEnd = "\r\n";
        const std::vector<std::string> words = Words(Upper(line));
        if (words.size() >= 3 && words[0] == "CONFIG" && words[1] == "OUTPUT" &&
            words[2] == "ITEMS") {
            shape.items.clear();
            for (std::size_t w = 3; w < words.size(); ++w) {
                for (const auto& entry : kItems) {
                    if (words[w] == Upper(entry.word)) shape.items.push_back(entry.item);
                }
            }
        }
        if (words.size() == 5 && words[0] == "MOGUL" && words[1] == "OUTPUT" &&
            words[2] == "DISTRIBUTION" && words[3] == "ALL") {
            if (words[4] == "ON") shape.distribution = true;
            if (words[4] == "OFF") shape.distribution = false;
        }
        if (words.size() == 2 && words[1] == "ALL") {
            if (words[0] == "ANGLE") shape.angles = true;
            if (words[0] == "TORSION") shape.torsions = true;
            if (words[0] == "RING") shape.rings = true;
        }
    }
    return shape;
}

std::string Header(const ResultShape& shape) {
    std::vector<std::string> titles;
    for (Item item : shape.items) {
        for (const auto& entry : kItems) {
            if (entry.item == item) titles.push_back(entry.title);
        }
    }
    if (shape.distribution) titles.push_back(kDistributionTitles);
    return Joined(titles, ",") + shape.lineEnd;
}

std::string BondRow(const ResultShape& shape, const std::vector<std::string>& labels, int index) {
    return Row(shape, labels, Bond(index, static_cast<int>(labels.size())));
}

std::string NormalResult(const ResultShape& shape, const std::vector<std::string>& labels) {
    const int bonds = labels.empty() ? 3 : static_cast<int>(labels.size());
    return BondResult(shape, labels, bonds) + GeometryRows(shape, labels);
}

std::string BondResult(const ResultShape& shape, const std::vector<std::string>& labels, int rows) {
    std::string result = Header(shape);
    for (int i = 0; i < rows; ++i) result += BondRow(shape, labels, i);
    return result;
}

}  // namespace standin
