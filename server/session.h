#pragma once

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
};

// Serves one accepted connection from its first request to its end: the
// version, the instruction and CIF lines, one job and its result, all logged
// to "TarnisLog.txt" in the work folder. Runs on the server thread and
// returns when the session is over; the caller closes the connection. A
// client silent for longer than the idle limit, while a request or an
// acknowledgement is awaited, is taken to have left.
//
// Sessions in one work folder use the same file names, so a session first
// waits until no other session of this process is using its folder.
SessionReport RunSession(platform::SocketHandle connection, const SessionSettings& settings);

}  // namespace quarnelle
