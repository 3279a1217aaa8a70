/*
 * Turns checked structures into what a run writes besides its result files: a single job's
 * summary, report and JSON, and a batch's summary.csv, JSON and report, with the tally behind the
 * batch's closing line and status. Files go through ResultFile (Create, Write, Commit), so each
 * appears whole or not at all; standard output is written directly. BatchCheck needs its calls in
 * order: Begin creates its files, Add takes each structure, Finish commits them and writes the
 * report. After its first write failure it reports once and writes nothing more, though its tally
 * keeps counting.
 */
#include "client/check_outputs.h"

#include "client/exit_status.h"
#include "client/html_report.h"
#include "client/json_lines.h"
#include "client/summary_csv.h"
#include "client/summary_table.h"
#include "client/terminal_text.h"
#include "platform/files.h"
#include "platform/unique_file.h"

namespace quarnelle::client {

namespace {

// Whole or not at all, as a result file.
bool WriteFile(const std::string& path, const std::string& bytes, std::FILE* err) {
    ResultFile file(path);
    // Each step runs only if the one before it succeeded, and file.why() then holds the reason for
    // the step that failed.
    if (file.Create() && file.Write(bytes) && file.Commit()) return true;
    std::fprintf(err, "quarnelle-submit: %s\n",
                 Printable("cannot write " + path + ": " + file.why()).c_str());
    return false;
}

std::string Counted(std::size_t count, const char* one, const char* many) {
    // The singular only for exactly one: "1 structure", "0 structures", "3 structures".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool WriteOutput(const std::string& path, const std::string& bytes, std::FILE* err) {
    // "-" is written directly with no temporary file, so a failed write may leave part of the
    // bytes on standard output.
    if (path != "-") return WriteFile(path, bytes, err);
    // The flush makes a write error that stdio had buffered show up before true is returned.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
        std::fflush(stdout) == 0) {
        return true;
    }
    std::fputs("quarnelle-submit: cannot write to standard output\n", err);
    return false;
}

void BatchTally::Add(const StructureCheck& check) {
    ++structures;
    // A structure with no result counts only as failed; the other counts and the status stay as
    // they were.
    if (!check.failure.empty()) {
        ++failed;
        return;
    }
    // Partly read structures are also counted below as unchecked, flagged or clean; partly is a
    // count apart from those three.
    if (check.PartlyRead()) {
        ++partly;
        unreadRows += check.table.unreadable.size();
        rows += check.table.Rows();
    }
    if (check.NothingChecked()) {
        ++unchecked;
    } else if (check.Flagged()) {
        ++flagged;
    } else {
        ++clean;
    }
    // A result not read whole weighs more than one that held nothing.
    const int checked = CheckStatusOf(check);
    // For example, checks of status 10, 11, 10 end at 11; 0 then 10 ends at 10; 10 then 0 keeps
    // 10.
    if (checked == kExitPartlyRead || status == kExitSuccess) status = checked;
}

std::string BatchTally::Line() const {
    // For example, 2 flagged, 1 clean and 1 partly read structure with 4 of 120 rows unread gives
    // "2 of 3 structures with flagged fragments, 1 without; 4 of 120 rows could not be read, in 1
    // structure".
    std::string line = std::to_string(flagged) + " of " +
                       Counted(structures, "structure", "structures") +
                       " with flagged fragments, " + std::to_string(clean) + " without";
    if (unchecked > 0) line += ", " + std::to_string(unchecked) + " with nothing checked";
    if (failed > 0) line += ", " + std::to_string(failed) + " without a result";
    if (partly > 0) {
        line += "; " + std::to_string(unreadRows) + " of " + std::to_string(rows) +
                " rows could not be read, in " + Counted(partly, "structure", "structures");
    }
    return line;
}

bool RemoveEarlierOutput(const std::string& path) {
    // Nothing to remove counts as success, and so does a folder or a special file, which is left
    // in place.
    if (path.empty() || !platform::PathExists(path) || platform::IsFolder(path) ||
        platform::IsSpecialFile(path)) {
        return true;
    }
    return platform::DeleteFileAt(path);
}

bool ReadResultFile(const std::string& path, ResultTable& table, std::string& why) {
    platform::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        why = "cannot read its result " + path + ": " + platform::LastFileErrorReason();
        return false;
    }
    ResultReader reader;
    char buffer[65536];
    // fread returns 0 both at end of file and on an error, so ferror below tells the two apart.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        reader.Feed(std::string_view(buffer, n));
    }
    if (std::ferror(file.get())) {
        why = "cannot read its result " + path + ": " + platform::LastFileErrorReason();
        return false;
    }
    // table is set only on success; on failure it keeps what it held and why says what went wrong.
    table = reader.Finish();
    return true;
}

int FinishSingleCheck(const CheckRequest& request, const StructureCheck& check, std::FILE* err) {
    // The summary is flushed first, so it is on err even when the report or JSON then cannot be
    // written. A report failure returns before the JSON is written.
    if (request.summary) {
        std::fputs(SummaryText(check, request.limits).c_str(), err);
        std::fflush(err);
    }
    if (!request.report.empty() &&
        !WriteFile(request.report, HtmlReport({check}, request.limits, false), err)) {
        return kExitCannotWrite;
    }
    if (!request.json.empty() &&
        !WriteOutput(request.json, StructureJsonLines(check, request.limits), err)) {
        return kExitCannotWrite;
    }
    return CheckStatusOf(check);
}

// JSON for standard output needs no file, so json_ gets an empty path and is never created.
BatchCheck::BatchCheck(const CheckRequest& request, const std::string& folder, std::FILE* err)
    : request_(request),
      summaryPath_(platform::JoinPath(folder, kSummaryFileName)),
      summary_(summaryPath_),
      json_(request.json == "-" ? std::string() : request.json),
      err_(err) {}

bool BatchCheck::Begin() {
    // The CSV header is written at creation, so even a batch with no structures yields a
    // summary.csv holding its header.
    if (request_.summary && !Open(summary_, summaryPath_, kSummaryCsvHeader + std::string("\n"))) {
        return false;
    }
    return request_.json.empty() || request_.json == "-" || Open(json_, request_.json, "");
}

bool BatchCheck::Open(ResultFile& file, const std::string& path, const std::string& first) {
    if (file.Create() && file.Write(first)) return true;
    return Failed(path, file.why());
}

bool BatchCheck::Failed(const std::string& path, const std::string& why) {
    // Only the first failure is printed; later ones just return false, so a run reports one write
    // problem.
    if (!failed_) {
        std::fprintf(err_, "quarnelle-submit: %s\n",
                     Printable("cannot write " + path + ": " + why).c_str());
    }
    failed_ = true;
    return false;
}

void BatchCheck::Add(StructureCheck check) {
    tally_.Add(check);
    // The tally keeps counting after a failure, so Finish still has whole counts to return.
    if (failed_) return;
    if (request_.summary && !summary_.Write(SummaryCsvRows(check))) {
        Failed(summaryPath_, summary_.why());
        return;
    }
    if (!request_.json.empty()) {
        const std::string json = StructureJsonLines(check, request_.limits);
        if (request_.json == "-") {
            // Nothing is flushed here; Finish flushes standard output once, and a buffered error
            // shows up there.
            if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size()) {
                Failed("standard output", "the JSON could not be written");
                return;
            }
        } else if (!json_.Write(json)) {
            Failed(request_.json, json_.why());
            return;
        }
    }
    // The report is the only output that needs every structure at the end, so structures are kept
    // only when it is asked for.
    if (!request_.report.empty()) kept_.push_back(std::move(check));
}

int BatchCheck::Finish() {
    if (!failed_ && request_.summary) {
        if (summary_.Commit()) {
            std::fprintf(err_, "%s\n", Printable(tally_.Line() + "; see " + summaryPath_).c_str());
        } else {
            Failed(summaryPath_, summary_.why());
        }
    }
    if (!failed_ && !request_.json.empty()) {
        // For standard output, committing means flushing.
        if (request_.json == "-" ? std::fflush(stdout) != 0 : !json_.Commit()) {
            Failed(
                request_.json == "-" ? std::string("standard output") : request_.json,
                request_.json == "-" ? std::string("the JSON could not be written") : json_.why());
        }
    }
    // The report is written last, and only when summary.csv and the JSON were committed.
    if (!failed_ && !request_.report.empty() &&
        !WriteFile(request_.report, HtmlReport(kept_, request_.limits, true), err_)) {
        failed_ = true;
    }
    return failed_ ? kExitCannotWrite : tally_.status;
}

}  // namespace quarnelle::client
