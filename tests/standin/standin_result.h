#pragma once

// The stand-in's result in the tool's CSV form: the header of the tool's own
// column titles, then one row per fragment.
#include <string>
#include <vector>

namespace standin {

// The columns CONFIG OUTPUT ITEMS can ask for, in the tool's words.
enum class Item {
    kFragmentType,
    kAtomIndices,
    kAtomLabels,
    kQueryValue,
    kHits,
    kMean,
    kMedian,
    kSd,
    kZ,
    kDmin
};

// What the instruction lines ask the result to look like.
struct ResultShape {
    // The last CONFIG OUTPUT ITEMS line's columns, in its order (words it
    // does not know are left out); without one, those the public clients
    // ask for.
    std::vector<Item> items;
    // Distribution Minimum, Distribution Maximum, Bin Width, Number of Bins
    // and the counts after the items, unless MOGUL OUTPUT DISTRIBUTION ALL OFF.
    bool distribution = true;
    // CR LF when the client's instruction lines came with CR LF.
    std::string lineEnd = "\n";
    // Beyond the bonds, the kinds asked for with ANGLE ALL, TORSION ALL, RING ALL.
    bool angles = false;
    bool torsions = false;
    bool rings = false;
};

// Keywords and item words in any case, with runs of blanks between them.
// The two lines the server writes itself end in a line feed alone, so a
// CR LF anywhere came with the client's lines.
ResultShape ShapeAskedFor(const std::string& instructionBytes);

// The header line, with its line end.
std::string Header(const ResultShape& shape);

// The `index`th bond row of a molecule of `labels.size()` atoms (3 made-up
// atoms when there are none), with its line end.
std::string BondRow(const ResultShape& shape, const std::vector<std::string>& labels, int index);

// The header and one bond per atom, then the other kinds asked for.
std::string NormalResult(const ResultShape& shape, const std::vector<std::string>& labels);

// The header and `rows` bond rows.
std::string BondResult(const ResultShape& shape, const std::vector<std::string>& labels, int rows);

}  // namespace standin
