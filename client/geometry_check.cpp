/*
 * Looks through one structure's result table. Each fragment is flagged as an error, as having too
 * few hits, or as unusual by its z. The CIF's atom labels are kept only when they cover every atom
 * number the result names. The flagged fragments are listed and sorted for display. Helpers turn
 * figures and limits into the text the tables show, and turn a check into an exit status.
 */
#include "client/geometry_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/exit_status.h"

namespace quarnelle::client {

namespace {

// Below 2 hits there is no sd and so no z, whatever the limit asked for.
double HitsLimit(const CheckLimits& limits) { return std::max(limits.minHits, 2.0); }

// Fixed-point text rounded to `decimals` places: Fixed(2.456, 1) gives "2.5".
std::string Fixed(double figure, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, figure);
    return text;
}

}  // namespace

// The order decides the flag: an error wins over few hits, and few hits wins over z. With the
// default limits, a fragment with 3 hits and z 4.0 is "few hits". A fragment without a hits value
// never counts as having few hits.
Flag FlagOf(const Fragment& fragment, const CheckLimits& limits) {
    if (!fragment.error.empty()) return Flag::kError;
    if (fragment.hits && *fragment.hits < HitsLimit(limits)) return Flag::kFewHits;
    if (fragment.z && std::fabs(*fragment.z) > limits.zLimit) return Flag::kUnusual;
    return Flag::kNone;
}

const char* FlagName(Flag flag) {
    switch (flag) {
        case Flag::kUnusual:
            return "unusual";
        case Flag::kFewHits:
            return "few hits";
        case Flag::kError:
            return "error";
        case Flag::kNone:
            break;
    }
    return "";
}

bool StructureCheck::Flagged() const {
    return !unusual.empty() || !fewHits.empty() || !errors.empty() || !table.unreadable.empty();
}

// A failed job is not "nothing checked". Neither is a result whose rows were all unreadable,
// because PartlyRead reports that case.
bool StructureCheck::NothingChecked() const {
    return failure.empty() && table.FragmentRows() == 0 && table.unreadable.empty();
}

std::string UnreadRowsText(const ResultTable& table) {
    return std::to_string(table.unreadable.size()) + " of " + std::to_string(table.Rows()) +
           (table.Rows() == 1 ? " row" : " rows") + " could not be read";
}

int CheckStatusOf(const StructureCheck& check) {
    if (check.PartlyRead()) return kExitPartlyRead;
    if (check.NothingChecked()) return kExitNothingChecked;
    return kExitSuccess;
}

std::string StructureCheck::AtomsOf(const Fragment& fragment) const {
    return NameAtoms(fragment.atoms, labels);
}

StructureCheck CheckStructure(const std::string& name, ResultTable table, AtomLabels labels,
                              const CheckLimits& limits) {
    StructureCheck check;
    check.name = name;
    check.dataBlock = labels.block;
    check.table = std::move(table);
    const std::vector<Fragment>& fragments = check.table.fragments;
    // The largest atom number any fragment names, or 0 when none does; it is compared with the
    // label count below.
    int highest = 0;
    for (const Fragment& fragment : fragments) {
        for (int atom : fragment.atoms) highest = std::max(highest, atom);
    }
    // The labels may come from a different block than the one the tool read, so this only warns
    // and keeps the labels.
    if (labels.why.empty() && labels.blocks > 1) {
        check.warnings.push_back("labels from block " + labels.block + " of " +
                                 std::to_string(labels.blocks) + " in " + name +
                                 ": the tool may have checked another");
    }
    if (!labels.why.empty()) {
        check.warnings.push_back("atoms go by their numbers: no labels in " + name + ": " +
                                 labels.why);
    } else if (static_cast<std::size_t>(highest) > labels.labels.size()) {
        check.warnings.push_back(name + " has " + std::to_string(labels.labels.size()) +
                                 " atom sites, but the result names atom " +
                                 std::to_string(highest) +
                                 ": atoms go by their numbers, as the labels may not match");
    } else {
        // The labels are moved only here, so check.labels stays empty, and atoms go by their
        // numbers, in both warning cases.
        check.labels = std::move(labels.labels);
    }

    for (std::size_t i = 0; i < fragments.size(); ++i) {
        switch (FlagOf(fragments[i], limits)) {
            case Flag::kUnusual:
                check.unusual.push_back(i);
                break;
            case Flag::kFewHits:
                check.fewHits.push_back(i);
                break;
            case Flag::kError:
                check.errors.push_back(i);
                break;
            case Flag::kNone:
                break;
        }
    }
    // Every index here has a z, because FlagOf gives kUnusual only when z exists; likewise every
    // fewHits index has hits. stable_sort keeps the result's order among ties.
    std::stable_sort(check.unusual.begin(), check.unusual.end(), [&](std::size_t a, std::size_t b) {
        return std::fabs(*fragments[a].z) > std::fabs(*fragments[b].z);
    });
    std::stable_sort(check.fewHits.begin(), check.fewHits.end(), [&](std::size_t a, std::size_t b) {
        return *fragments[a].hits < *fragments[b].hits;
    });
    return check;
}

StructureCheck FailedStructure(const std::string& name, const std::string& why) {
    StructureCheck check;
    check.name = name;
    check.failure = why;
    return check;
}

std::string ValueText(const Fragment& fragment, std::optional<double> figure) {
    if (!figure) return std::string();
    // Bonds get 3 decimals and every other kind gets 1: a bond of 1.5234 shows as "1.523".
    return Fixed(*figure, fragment.kind == "BOND" ? 3 : 1);
}

std::string ZText(std::optional<double> z) { return z ? Fixed(*z, 2) : std::string(); }

std::string HitsText(std::optional<double> hits) { return hits ? Fixed(*hits, 0) : std::string(); }

std::string InTable(const std::string& figureText) {
    return figureText.empty() ? "\u2014" : figureText;
}

std::string ZLimitText(const CheckLimits& limits) {
    char text[64];
    std::snprintf(text, sizeof text, "|z| > %g", limits.zLimit);
    std::string shown = text;
    // "2" reads as a count; the limit is a figure like the z beside it.
    if (limits.zLimit == std::floor(limits.zLimit)) shown += ".0";
    return shown;
}

std::string HitsLimitText(const CheckLimits& limits) {
    // This shows the raised limit: a minHits of 1 reads "fewer than 2 hits".
    return "fewer than " + Fixed(HitsLimit(limits), 0) + " hits";
}

}  // namespace quarnelle::client
