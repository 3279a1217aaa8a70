#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/geometry_check.h"
#include "client/result_reader.h"

namespace quarnelle::client {

// What a run makes of its results besides the result files: --summary,
// --report FILE and their limits.
struct CheckRequest {
    bool summary = false;
    std::string report;  // the HTML page; empty: none
    std::string json;    // JSON Lines of every fragment; "-": standard output; empty: none
    CheckLimits limits;

    bool Wanted() const { return summary || !report.empty() || !json.empty(); }
};

// The name summary.csv has in a batch's folder.
constexpr char kSummaryFileName[] = "summary.csv";

// Removes what an earlier run left at `path` (a summary or report this run
// is about to write, or will not write), so that it is never read as this
// run's. A path that is empty, missing, or not a regular file is left;
// false when the file could not be removed.
bool RemoveEarlierOutput(const std::string& path);

// The result file at `path`, read in pieces; `why` says why it could not be read.
bool ReadResultFile(const std::string& path, ResultTable& table, std::string& why);

// After a single job: the summary on `err` and the report, as asked for.
// Returns the exit status: success, or kExitCannotWrite after saying why
// the report could not be written.
int FinishSingleCheck(const CheckRequest& request, const StructureCheck& check, std::FILE* err);

// After a batch: `folder`/summary.csv with its closing line on `err`, and
// the report, as asked for. Returns the exit status as FinishSingleCheck.
int FinishBatchCheck(const CheckRequest& request, const std::vector<StructureCheck>& checks,
                     const std::string& folder, std::FILE* err);

}  // namespace quarnelle::client
