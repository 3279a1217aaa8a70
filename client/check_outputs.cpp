#include "client/check_outputs.h"

#include "client/exit_status.h"
#include "client/html_report.h"
#include "client/json_lines.h"
#include "client/result_file.h"
#include "client/summary_csv.h"
#include "client/summary_table.h"
#include "client/terminal_text.h"
#include "platform/files.h"
#include "platform/unique_file.h"

namespace quarnelle::client {

namespace {

// Whole or not at all, as a result file.
bool WriteFile(const std::string& path, const std::string& bytes, std::FILE* err);

// --json: standard output as it is, a file whole or not at all.
bool WriteJson(const std::string& path, const std::string& bytes, std::FILE* err) {
    if (path != "-") return WriteFile(path, bytes, err);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
        std::fflush(stdout) == 0) {
        return true;
    }
    std::fputs("quarnelle-submit: cannot write the JSON to standard output\n", err);
    return false;
}

bool WriteFile(const std::string& path, const std::string& bytes, std::FILE* err) {
    ResultFile file(path);
    if (file.Create() && file.Write(bytes) && file.Commit()) return true;
    std::fprintf(err, "quarnelle-submit: %s\n",
                 Printable("cannot write " + path + ": " + file.why()).c_str());
    return false;
}

std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The batch's line of counts: a structure is flagged, clean, not checked
// at all, or without a result, and rows not read are counted apart, as
// they make a flag count incomplete.
std::string ClosingLine(const std::vector<StructureCheck>& checks) {
    std::size_t flagged = 0;
    std::size_t clean = 0;
    std::size_t unchecked = 0;
    std::size_t failed = 0;
    std::size_t partly = 0;
    std::size_t unreadRows = 0;
    std::size_t rows = 0;
    for (const StructureCheck& check : checks) {
        if (!check.failure.empty()) {
            ++failed;
            continue;
        }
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
    }
    std::string line = std::to_string(flagged) + " of " +
                       Counted(checks.size(), "structure", "structures") +
                       " with flagged fragments, " + std::to_string(clean) + " without";
    if (unchecked > 0) line += ", " + std::to_string(unchecked) + " with nothing checked";
    if (failed > 0) line += ", " + std::to_string(failed) + " without a result";
    if (partly > 0) {
        line += "; " + std::to_string(unreadRows) + " of " + std::to_string(rows) +
                " rows could not be read, in " + Counted(partly, "structure", "structures");
    }
    return line;
}

}  // namespace

bool RemoveEarlierOutput(const std::string& path) {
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
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        reader.Feed(std::string_view(buffer, n));
    }
    if (std::ferror(file.get())) {
        why = "cannot read its result " + path + ": " + platform::LastFileErrorReason();
        return false;
    }
    table = reader.Finish();
    return true;
}

int FinishSingleCheck(const CheckRequest& request, const StructureCheck& check, std::FILE* err) {
    if (request.summary) {
        std::fputs(SummaryText(check, request.limits).c_str(), err);
        std::fflush(err);
    }
    if (!request.report.empty() &&
        !WriteFile(request.report, HtmlReport({check}, request.limits, false), err)) {
        return kExitCannotWrite;
    }
    if (!request.json.empty() &&
        !WriteJson(request.json, StructureJsonLines(check, request.limits), err)) {
        return kExitCannotWrite;
    }
    return CheckStatusOf(check);
}

int FinishBatchCheck(const CheckRequest& request, const std::vector<StructureCheck>& checks,
                     const std::string& folder, std::FILE* err) {
    int status = kExitSuccess;
    if (request.summary) {
        const std::string path = platform::JoinPath(folder, kSummaryFileName);
        if (WriteFile(path, SummaryCsv(checks), err)) {
            std::fprintf(err, "%s\n", Printable(ClosingLine(checks) + "; see " + path).c_str());
        } else {
            status = kExitCannotWrite;
        }
    }
    if (!request.report.empty() &&
        !WriteFile(request.report, HtmlReport(checks, request.limits, true), err)) {
        status = kExitCannotWrite;
    }
    if (!request.json.empty()) {
        std::string json;
        for (const StructureCheck& check : checks)
            json += StructureJsonLines(check, request.limits);
        if (!WriteJson(request.json, json, err)) status = kExitCannotWrite;
    }
    if (status != kExitSuccess) return status;
    // A result not read whole weighs more than one that held nothing.
    for (const StructureCheck& check : checks) {
        const int checked = CheckStatusOf(check);
        if (checked == kExitPartlyRead) return checked;
        if (checked != kExitSuccess) status = checked;
    }
    return status;
}

}  // namespace quarnelle::client
