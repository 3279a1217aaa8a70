#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/exit_status.h"

namespace quarnelle::client {

// The whole quarnelle-submit command: `arguments` without the program name;
// a single job's result goes to `out` as it arrives unless a file is named,
// a batch's results go to files in its output folder, messages go to `err`.
// Returns the exit status.
int RunSubmit(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace quarnelle::client
