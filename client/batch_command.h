#pragma once

#include <cstdio>

#include "client/command_line.h"

namespace quarnelle::client {

// Runs the batch form. Checks everything before any job runs: no two CIFs
// whose results would share a name, every file readable, not empty and
// every line one that can travel and that the server accepts, no result
// that would replace an input file (else exit status 2), the output folder
// there or made (else 9). Then runs the jobs (see RunBatch), with a
// progress line when `terminal`, and writes to `err` one line "<CIF>:
// <reason>" per failed job, in the order of the CIFs (with several servers
// "<CIF>: on <server>: <reason>"), and on a terminal a closing line: "200
// done, 1 failed, 3 skipped in 41.2 s; results in DIR". Returns 0 when every
// job succeeded or was skipped, else the exit status of the first failed
// job in that order.
int SubmitBatch(const SubmitArguments& arguments, std::FILE* err, bool terminal);

}  // namespace quarnelle::client
