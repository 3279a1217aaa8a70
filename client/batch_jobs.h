#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/job_client.h"
#include "client/status_line.h"

namespace quarnelle::client {

// Many CIFs for one instruction file, every one read and checked already.
struct BatchRequest {
    std::string host;
    int port = 0;
    // For every job; the batch sets the sink and the callbacks itself.
    JobOptions options;
    std::vector<std::string> instructionLines;
    std::vector<std::string> cifPaths;
    std::vector<std::vector<std::string>> cifLines;  // one entry per path
    // The results' names: outputFolder/<stem of the CIF>.<resultExtension>.
    std::string outputFolder;  // an existing folder
    std::string resultExtension;
    int parallelJobs = 1;  // at least 1
};

// How one job of a batch ended.
struct BatchOutcome {
    int exitStatus = 0;  // as quarnelle-submit would end for this job alone
    std::string reason;  // what a single run would print for the failure; empty on success
};

// Runs one job per CIF on threads of its own, each with its own connection,
// up to parallelJobs at once, started in the order of the paths. Every result
// goes through a ResultFile, so it appears only when its job succeeded; a
// failed job does not stop the others. With a `progress` line (the caller's
// terminal), the line tells how many jobs are done, failed, running and
// waiting for a busy server, and is wiped before the call returns. Returns
// the outcomes in the order of the paths.
std::vector<BatchOutcome> RunBatch(const BatchRequest& request, StatusLine* progress);

}  // namespace quarnelle::client
