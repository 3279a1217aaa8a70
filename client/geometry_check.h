#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/atom_labels.h"
#include "client/result_reader.h"

namespace quarnelle::client {

// What makes a fragment worth a look.
struct CheckLimits {
    double zLimit = 2.0;  // |z| above this is unusual
    double minHits = 5;   // fewer hits than this: the z means little, shown apart
};

enum class Flag { kNone, kUnusual, kFewHits, kError };

// A fragment with an ERROR is an error; one with fewer hits than the limit
// (none at all included), or with a single hit, which has no sd and so no z,
// has too few hits, whatever its z; otherwise one with |z| above the limit
// is unusual.
Flag FlagOf(const Fragment& fragment, const CheckLimits& limits);

// "unusual", "few hits", "error", or "" for no flag: as summary.csv, the
// report and the JSON name them.
const char* FlagName(Flag flag);

// One structure's result, read and looked through.
struct StructureCheck {
    std::string name;       // the CIF as the command line names it
    std::string failure;    // why there is no result; empty when there is one
    std::string dataBlock;  // the CIF's data block the labels come from, when read
    ResultTable table;
    std::vector<std::string> labels;    // empty: atoms go by their numbers
    std::vector<std::string> warnings;  // why atoms go by their numbers
    // Places in table.fragments.
    std::vector<std::size_t> unusual;  // largest |z| first
    std::vector<std::size_t> fewHits;  // fewest hits first
    std::vector<std::size_t> errors;   // in the result's order

    // Something to look at: a flagged fragment or a row that could not be read.
    bool Flagged() const;
    // A result without a single fragment row: nothing was checked, which
    // must never pass for a clean structure.
    bool NothingChecked() const;
    // Rows of the result that could not be read, so it is not whole.
    bool PartlyRead() const { return failure.empty() && !table.unreadable.empty(); }
    std::string AtomsOf(const Fragment& fragment) const;
};

// Flags the fragments of `table` and takes the labels, unless the result
// names an atom the CIF does not have: then a warning says so and the atoms
// keep their numbers.
StructureCheck CheckStructure(const std::string& name, ResultTable table, AtomLabels labels,
                              const CheckLimits& limits);

// The exit status a checked structure adds to a job that succeeded: the
// result held nothing to check, or part of it could not be read; success
// otherwise. Flags never change it.
int CheckStatusOf(const StructureCheck& check);

// A structure whose job gave no result.
StructureCheck FailedStructure(const std::string& name, const std::string& why);

// What a structure whose result holds no fragment rows is called, wherever
// it is shown.
constexpr char kNothingChecked[] = "no fragments in the result: nothing was checked";

// "3 of 75 rows could not be read", for a result that is not whole.
std::string UnreadRowsText(const ResultTable& table);

// A figure as the tables show it: bond lengths with 3 decimals, angles
// with 1, z with 2, hits whole; empty when missing.
std::string ValueText(const Fragment& fragment, std::optional<double> figure);
std::string ZText(std::optional<double> z);
std::string HitsText(std::optional<double> hits);

// A figure's text in a table, where a blank would read as a value left out
// by mistake: "—" for one the result does not have (a single hit has no sd
// and no z).
std::string InTable(const std::string& figureText);

// The limits in words, "|z| > 2.0", "fewer than 5 hits".
std::string ZLimitText(const CheckLimits& limits);
std::string HitsLimitText(const CheckLimits& limits);

}  // namespace quarnelle::client
