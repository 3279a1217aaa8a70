#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quarnelle::client {

// The labels of a CIF's atom sites (its _atom_site_label loop), in the
// order the tool numbers them, or why there are none.
struct AtomLabels {
    std::vector<std::string> labels;
    std::string why;         // empty when the labels were read
    std::string block;       // the data block they come from
    std::size_t blocks = 0;  // data blocks in the CIF: with more than one, which
                             // the tool checked is not certain, so it is said
};

// Reads the CIF given as its lines (each with its line end) with gemmi; a
// file it cannot parse gives its reason, never an exception. The first data
// block with atom sites counts.
AtomLabels ReadAtomLabels(const std::vector<std::string>& cifLines);

// `atoms` (numbered from 1) by their labels, "C5 N1", or by their numbers,
// "5 1", when `labels` is empty or lacks one of them.
std::string NameAtoms(const std::vector<int>& atoms, const std::vector<std::string>& labels);

}  // namespace quarnelle::client
