#pragma once

#include <string>
#include <vector>

#include "client/geometry_check.h"

namespace quarnelle::client {

// The columns of summary.csv, its first line.
extern const char kSummaryCsvHeader[];

// A batch's summary.csv: after the header, one row per flagged fragment of
// every structure, in the order of the structures, each structure's unusual
// fragments first (largest |z| first), then those with too few hits, the
// tool's errors, the rows that could not be read, and one row for a
// structure without a result or whose result held no fragment rows. The
// flag column says which: "unusual", "few hits", "error", "unreadable",
// "no result", "nothing checked". Text cells that a spreadsheet would take
// for a formula begin with a quote.
std::string SummaryCsv(const std::vector<StructureCheck>& checks);

// One structure's rows of it, without the header.
std::string SummaryCsvRows(const StructureCheck& check);

}  // namespace quarnelle::client
