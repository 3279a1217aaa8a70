#pragma once

#include <chrono>
#include <string>

#include "platform/process.h"
#include "platform/socket.h"
#include "server/mogul_job.h"
#include "server/server_param.h"

namespace quarnelle {

// What a session needs of the record, copied at its start: the owner may
// replace the strings while the session runs.
struct SessionSettings {
    std::string toolPath;
    std::string workFolder;
    int versionNumber = 1;
    int idleTimeoutMilliseconds = 0;  // 0: no limit
    int toolTimeoutSeconds = 0;       // 0: no limit
    bool guardInstructions = true;
    int uploadTimeoutSeconds = 0;  // 0: no limit
    int largestJobMegabytes = 0;   // 0: no limit
    int resultTimeoutSeconds = 0;  // 0: no limit but the idle limit
    // When the connection was accepted, which the upload deadline counts
    // from; the session's start when not given.
    std::chrono::steady_clock::time_point acceptedAt{};
};

// Serves one accepted connection from its first request to its end: the
// version, the instruction and CIF lines, one job and its result, all logged
// to "TarnisLog.txt" in the work folder. Runs on the server thread and
// returns when the session is over; the caller closes the connection. A
// client silent for longer than the idle limit, while a request or an
// acknowledgement is awaited, is taken to have left; one that has not sent
// its job by the upload deadline, or taken its result by the result
// deadline, is let go as well.
//
// Sessions in one work folder use the same file names, so a session first
// waits until no other session of this process is using its folder.
SessionReport RunSession(platform::SocketHandle connection, const SessionSettings& settings);

}  // namespace quarnelle
