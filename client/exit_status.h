#pragma once

#include "client/job_client.h"

namespace quarnelle::client {

// Exit statuses of quarnelle-submit; a script can tell every failure apart.
enum SubmitExitStatus {
    kExitSuccess = 0,
    kExitUsage = 2,  // bad arguments, an unreadable file, a line that cannot travel
    kExitConnectFailed = 3,
    kExitBroken = 4,
    kExitTimedOut = 5,
    kExitLaunchFailed = 6,
    kExitOutputFailed = 7,
    kExitUnexpectedReply = 8,
    kExitCannotWrite = 9,
};

// The exit status that reports a job which ended so.
int ExitStatusOf(JobStatus status);

}  // namespace quarnelle::client
