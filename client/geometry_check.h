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
// (none at all included) has too few hits, whatever its z; otherwise one
// with |z| above the limit is unusual.
Flag FlagOf(const Fragment& fragment, const CheckLimits& limits);

// One structure's result, read and looked through.
struct StructureCheck {
    std::string name;     // the CIF as the command line names it
    std::string failure;  // why there is no result; empty when there is one
    ResultTable table;
    std::vector<std::string> labels;    // empty: atoms go by their numbers
    std::vector<std::string> warnings;  // why atoms go by their numbers
    // Places in table.fragments.
    std::vector<std::size_t> unusual;  // largest |z| first
    std::vector<std::size_t> fewHits;  // fewest hits first
    std::vector<std::size_t> errors;   // in the result's order

    // Something to look at: a flagged fragment or a row that could not be read.
    bool Flagged() const;
    std::string AtomsOf(const Fragment& fragment) const;
};

// Flags the fragments of `table` and takes the labels, unless the result
// names an atom the CIF does not have: then a warning says so and the atoms
// keep their numbers.
StructureCheck CheckStructure(const std::string& name, ResultTable table, AtomLabels labels,
                              const CheckLimits& limits);

// A structure whose job gave no result.
StructureCheck FailedStructure(const std::string& name, const std::string& why);

// A figure as the tables show it: bond lengths with 3 decimals, angles
// with 1, z with 2, hits whole; empty when missing.
std::string ValueText(const Fragment& fragment, std::optional<double> figure);
std::string ZText(std::optional<double> z);
std::string HitsText(std::optional<double> hits);

// The limits in words, "|z| > 2.0", "fewer than 5 hits".
std::string ZLimitText(const CheckLimits& limits);
std::string HitsLimitText(const CheckLimits& limits);

}  // namespace quarnelle::client
