#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::client {

// A fragment's distribution of values among the hits: `counts` holds one
// count per bin of `width`, from `minimum` up.
struct Distribution {
    double minimum = 0;
    double maximum = 0;
    double width = 0;
    std::vector<double> counts;
};

// One row of the tool's result. Every figure is optional: the tool leaves
// fields blank (one hit: no sd and no z; a 2-D input: no value), and the
// plain form has no z. A fragment without hits has `hits` 0, however the
// tool wrote it (NOHITS, a blank field, or the row ending early).
struct Fragment {
    std::string kind;        // BOND, ANGLE, TORSION or RING; empty for an ERROR of its own
    std::vector<int> atoms;  // 1-based positions in the CIF's atom list
    std::optional<double> value;
    std::optional<double> hits;
    std::optional<double> mean;
    std::optional<double> median;
    std::optional<double> sd;
    std::optional<double> z;  // |z|, as the tool reports it or worked out from the printed figures
    bool zComputed = false;   // z was worked out here, not read
    std::optional<double> dmin;
    std::optional<Distribution> distribution;
    std::string atomLabels;  // the tool's own Atom Labels column, when it has one
    std::vector<std::string>
        extras;            // the columns this reader does not know, as ResultTable::extraTitles
    std::string error;     // the tool's ERROR message; empty for a measured fragment
    std::size_t line = 0;  // where the row starts in the result, from 1
};

// A line the reader could not make sense of, and why.
struct UnreadableRow {
    std::size_t line = 0;
    std::string why;
};

struct ResultTable {
    std::vector<Fragment> fragments;
    std::vector<UnreadableRow> unreadable;
    // Titles of CSV columns the reader does not know: kept as they are, in
    // each fragment's `extras`, never taken for a figure they may not be.
    std::vector<std::string> extraTitles;

    // Every row the result holds, read or not: the tool's ERROR rows count.
    std::size_t Rows() const { return fragments.size() + unreadable.size(); }
    // Rows that name a fragment (not a bare ERROR of the tool's).
    std::size_t FragmentRows() const;
};

class ResultForm;

// Reads a result in either of the tool's forms: CSV with its header line,
// whose column names (not positions) say where each figure is, or the plain
// records (a fragment line, STATS, DISTRIBUTION, NOHITS, ERROR). The form is
// told from the first line that is not blank. Pieces may end anywhere, as
// they come from the connection; no line is kept once read.
class ResultReader {
  public:
    ResultReader();
    ~ResultReader();
    ResultReader(const ResultReader&) = delete;
    ResultReader& operator=(const ResultReader&) = delete;

    void Feed(std::string_view piece);

    // Reads what is left of the last line and hands over the table.
    ResultTable Finish();

  private:
    void ReadLine(std::string_view line);

    std::string partial_;
    std::size_t lineNumber_ = 0;
    std::unique_ptr<ResultForm> form_;  // chosen by the first line that is not blank
    ResultTable table_;
};

// The whole result at once.
ResultTable ReadResult(std::string_view text);

}  // namespace quarnelle::client
