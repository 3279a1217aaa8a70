#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/job_client.h"

namespace quarnelle::client {

// quarnelle-submit's batch form as its arguments give it.
struct BatchCommand {
    std::string host;
    int port = 0;
    JobOptions options;  // for every job
    std::string instructions;
    std::vector<std::string> cifs;
    std::string outputFolder;
    int parallelJobs = 1;
};

// Checks everything before any job runs: no two CIFs whose results would
// share a name, every file readable and every line one that can travel (else
// exit status 2), the output folder there or made (else 9). Then runs the
// jobs (see RunBatch), with a progress line when `terminal`, and writes to
// `err` one line "<CIF>: <reason>" per failed job, in the order of the CIFs.
// Returns 0 when every job succeeded, else the exit status of the first
// failed job in that order.
int SubmitBatch(const BatchCommand& command, std::FILE* err, bool terminal);

}  // namespace quarnelle::client
