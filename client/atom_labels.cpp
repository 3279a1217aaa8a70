/*
 * Reads the atom labels of a CIF with gemmi, stopping at the first data block whose
 * _atom_site_label loop has any values. It names numbered atoms by those labels or, when any atom
 * cannot be resolved, by their numbers.
 */
#include "client/atom_labels.h"

#include <exception>

#include <gemmi/cif.hpp>

namespace quarnelle::client {

AtomLabels ReadAtomLabels(const std::vector<std::string>& cifLines) {
    std::string text;
    for (const std::string& line : cifLines) text += line;
    AtomLabels result;
    // gemmi reports a syntax error by throwing; nothing else here does.
    try {
        gemmi::cif::Document document =
            gemmi::cif::read_memory(text.data(), text.size(), "the CIF");
        result.blocks = document.blocks.size();
        for (gemmi::cif::Block& block : document.blocks) {
            gemmi::cif::Column column = block.find_values("_atom_site_label");
            if (column.item() == nullptr) continue;
            for (const std::string& label : column)
                result.labels.push_back(gemmi::cif::as_string(label));
            if (!result.labels.empty()) {
                result.block = block.name;
                return result;
            }
        }
        result.why = "it has no _atom_site_label";
    } catch (const std::exception& error) {
        // A throw can come after some labels were collected; clearing them means a failure never
        // returns partial labels beside its reason.
        result.labels.clear();
        result.why = error.what();
    }
    return result;
}

std::string NameAtoms(const std::vector<int>& atoms, const std::vector<std::string>& labels) {
    bool labelled = !labels.empty();
    for (int atom : atoms) {
        // One out-of-range atom switches the whole name to numbers: with 24 labels, {5, 25} gives
        // "5 25", never a mix.
        if (atom < 1 || static_cast<std::size_t>(atom) > labels.size()) labelled = false;
    }
    std::string name;
    for (int atom : atoms) {
        if (!name.empty()) name += ' ';
        name += labelled ? labels[atom - 1] : std::to_string(atom);
    }
    return name;
}

}  // namespace quarnelle::client
