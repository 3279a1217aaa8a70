#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quarnelle::client {

// quarnelle-submit summarize: the summary, --json and --report of results
// already on disk, with no server. `arguments` follow the word "summarize":
// result files, each read in either form, and with --cif the CIFs whose
// labels name their atoms, a result taking the CIF of the same name without
// extension (a lone result the lone CIF). The summary goes to `out`, as it
// is what was asked for; messages to `err`. Returns the exit status.
int RunSummarize(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// The usage text of the summarize form, as --help prints it.
extern const char kSummarizeUsage[];

}  // namespace quarnelle::client
