/*
 * Maps each way a job can end to the exit status quarnelle-submit ends with, so a script can tell
 * the outcomes apart.
 */
#include "client/exit_status.h"

namespace quarnelle::client {

int ExitStatusOf(JobStatus status) {
    switch (status) {
        case JobStatus::kSuccess:
            return kExitSuccess;
        case JobStatus::kLaunchFailed:
            return kExitLaunchFailed;
        case JobStatus::kOutputFailed:
            return kExitOutputFailed;
        case JobStatus::kConnectFailed:
            return kExitConnectFailed;
        case JobStatus::kBroken:
            return kExitBroken;
        case JobStatus::kTimedOut:
            return kExitTimedOut;
        case JobStatus::kUnexpectedReply:
            return kExitUnexpectedReply;
        case JobStatus::kResultNotWritten:
            return kExitCannotWrite;
        case JobStatus::kResultTooLarge:
            return kExitResultTooLarge;
    }
    // Reached only when the status matches none of the cases above; such a job is reported as
    // broken.
    return kExitBroken;
}

}  // namespace quarnelle::client
