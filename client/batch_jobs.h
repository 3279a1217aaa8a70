#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/job_client.h"
#include "client/server_address.h"
#include "client/status_line.h"

namespace quarnelle::client {

// Many CIFs for one instruction file, every one read and checked already.
struct BatchRequest {
    // Each runs up to its `slots` jobs at once; at least one server.
    std::vector<ServerAddress> servers;
    // For every job; the batch sets the sink and the callbacks itself.
    JobOptions options;
    std::vector<std::string> instructionLines;
    std::vector<std::string> cifPaths;
    std::vector<std::vector<std::string>> cifLines;  // one entry per path
    std::vector<std::string> resultPaths;            // one entry per path
    // One entry per path: true for a result already there, left as it is.
    std::vector<bool> skipped;
};

// How one job of a batch ended.
struct BatchOutcome {
    int exitStatus = 0;  // as quarnelle-submit would end for this job alone
    std::string reason;  // what a single run would print for the failure; empty on success
    std::string server;  // "host:port" of the server that ran it; empty when none did
    bool skipped = false;
};

// Runs one job per CIF not skipped, each on a thread and a connection of its
// own: every server takes up to its slots at once, and each CIF, in the
// order of the paths, goes to the next slot that is free on any server. A
// server that cannot be reached while others are at hand is reported on
// `err` once and takes no more jobs; its job goes to another. Every result
// goes through a ResultFile, so it appears only when its job succeeded; a
// failed job does not stop the others. With several servers, each finished
// result is told on `err` with the server that ran it. With a `progress`
// line (the caller's terminal), the line tells how many jobs are done,
// failed, running, queued at a server and waiting for one to be reached,
// and is wiped before the call returns. Returns the outcomes in the order of
// the paths.
std::vector<BatchOutcome> RunBatch(const BatchRequest& request, std::FILE* err,
                                   StatusLine* progress);

}  // namespace quarnelle::client
