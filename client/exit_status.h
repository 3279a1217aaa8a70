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
    // Only when the result is read (--summary, --report): it held no
    // fragment rows, so nothing was checked; or some of its rows could not
    // be read, so what was shown is not all there is.
    kExitNothingChecked = 10,
    kExitPartlyRead = 11,
    // The server's result went past --max-result-size or a line past the
    // longest a result line may be; the job was ended there.
    kExitResultTooLarge = 12,
};

// The exit status that reports a job which ended so.
int ExitStatusOf(JobStatus status);

}  // namespace quarnelle::client
