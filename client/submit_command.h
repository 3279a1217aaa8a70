#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

// The whole quarnelle-submit command: `arguments` without the program name;
// the result goes to `out` as it arrives unless a file is named, messages go
// to `err`. Returns the exit status.
int RunSubmit(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace quarnelle::client
