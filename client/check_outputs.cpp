#include "client/check_outputs.h"

#include "client/exit_status.h"
#include "client/html_report.h"
#include "client/result_file.h"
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
    if (file.Create() && file.Write(bytes) && file.Commit()) return true;
    std::fprintf(err, "quarnelle-submit: %s\n",
                 Printable("cannot write " + path + ": " + file.why()).c_str());
    return false;
}

}  // namespace

bool ReadResultFile(const std::string& path, ResultTable& table, std::string& why) {
    platform::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        why = "cannot read its result " + path;
        return false;
    }
    ResultReader reader;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        reader.Feed(std::string_view(buffer, n));
    }
    if (std::ferror(file.get())) {
        why = "cannot read its result " + path;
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
    return kExitSuccess;
}

int FinishBatchCheck(const CheckRequest& request, const std::vector<StructureCheck>& checks,
                     const std::string& folder, std::FILE* err) {
    int status = kExitSuccess;
    if (request.summary) {
        const std::string path = platform::JoinPath(folder, kSummaryFileName);
        if (WriteFile(path, SummaryCsv(checks), err)) {
            std::size_t flagged = 0;
            std::size_t failed = 0;
            for (const StructureCheck& check : checks) {
                if (!check.failure.empty()) {
                    ++failed;
                } else if (check.Flagged()) {
                    ++flagged;
                }
            }
            std::string line = std::to_string(flagged) + " of " + std::to_string(checks.size()) +
                               " structures with flagged fragments, " +
                               std::to_string(checks.size() - flagged - failed) + " without";
            if (failed > 0) line += ", " + std::to_string(failed) + " without a result";
            line += "; see " + path;
            std::fprintf(err, "%s\n", Printable(line).c_str());
        } else {
            status = kExitCannotWrite;
        }
    }
    if (!request.report.empty() &&
        !WriteFile(request.report, HtmlReport(checks, request.limits, true), err)) {
        status = kExitCannotWrite;
    }
    return status;
}

}  // namespace quarnelle::client
