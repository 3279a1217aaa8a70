#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/geometry_check.h"
#include "client/result_file.h"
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

// Writes `bytes` to `path` whole or not at all, as a result file, or to
// standard output for "-"; false after saying why on `err`.
bool WriteOutput(const std::string& path, const std::string& bytes, std::FILE* err);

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

// The counts a batch's closing line gives, and the status its structures
// add: 11 when one was not read whole, else 10 when one held nothing.
struct BatchTally {
    std::size_t structures = 0;
    std::size_t flagged = 0;
    std::size_t clean = 0;
    std::size_t unchecked = 0;
    std::size_t failed = 0;
    std::size_t partly = 0;
    std::size_t unreadRows = 0;
    std::size_t rows = 0;
    int status = 0;

    void Add(const StructureCheck& check);
    // "2 of 3 structures with flagged fragments, 1 without, ..."
    std::string Line() const;
};

// What a batch makes of its results, a structure at a time: summary.csv and
// the JSON take each structure as it is added and keep nothing of it, so a
// batch's memory does not grow with them; only the report, a page of every
// structure, keeps the structures until the end. Each file appears, whole,
// only at Finish, as a result file does. One thread.
class BatchCheck {
  public:
    BatchCheck(const CheckRequest& request, const std::string& folder, std::FILE* err);
    BatchCheck(const BatchCheck&) = delete;
    BatchCheck& operator=(const BatchCheck&) = delete;

    // Creates the files; false, after saying why on `err`, when one cannot be.
    bool Begin();
    void Add(StructureCheck check);
    // Gives the files their names, says the closing line, writes the report.
    // Returns kExitCannotWrite when anything could not be written, else the
    // tally's status.
    int Finish();

  private:
    bool Open(ResultFile& file, const std::string& path, const std::string& first);
    bool Failed(const std::string& path, const std::string& why);

    const CheckRequest& request_;
    std::string summaryPath_;
    ResultFile summary_;
    ResultFile json_;
    std::FILE* err_;
    BatchTally tally_;
    std::vector<StructureCheck> kept_;
    bool failed_ = false;
};

}  // namespace quarnelle::client
