#include "headless/session_line.h"

#include <cstdio>

namespace quarnelle::headless {

std::string ToolField(const platform::ToolRun& run) {
    char code[16];
    switch (run.end) {
        case platform::ToolEnd::kNotStarted:
            return "none";
        case platform::ToolEnd::kExited:
            return "exit:" + std::to_string(run.code);
        case platform::ToolEnd::kCrashed:
            // Signal numbers are small; exception statuses read best in hex.
            if (run.code < 256) return "signal:" + std::to_string(run.code);
            std::snprintf(code, sizeof code, "0x%08lX", run.code);
            return std::string("exception:") + code;
        case platform::ToolEnd::kTimedOut:
            return "timeout:" + std::to_string(run.seconds) + "s";
        case platform::ToolEnd::kStopped:
            return "stopped";
    }
    return "none";
}

bool IsFailure(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::kEndedByClient:
        case SessionOutcome::kClientLeft:
        case SessionOutcome::kJobDone:
        case SessionOutcome::kClientLeftDuringResult:
        case SessionOutcome::kTooManyFromAddress:
            return false;
        default:
            return true;
    }
}

std::string SessionLine(const std::string& peer, const SessionReport& report) {
    const std::string what =
        report.detail.empty() ? std::string(DescribeOutcome(report.outcome)) : report.detail;
    // No session began: there is nothing to count.
    if (report.outcome == SessionOutcome::kRefused ||
        report.outcome == SessionOutcome::kTooManyFromAddress) {
        return peer + ": " + what;
    }
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", report.duration.count() / 1000.0);
    const JobFigures& job = report.figures;
    return peer + ": " + what + "; duration=" + duration +
           "s ins_lines=" + std::to_string(job.insLines) +
           " cif_lines=" + std::to_string(job.cifLines) +
           " result_lines=" + std::to_string(job.resultPieces) +
           " result_bytes=" + std::to_string(job.resultBytes) +
           " tool=" + ToolField(report.toolRun);
}

}  // namespace quarnelle::headless
