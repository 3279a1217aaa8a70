#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/submit_command.h"

// quarnelle-submit run in the test's own process.
namespace quarnelle::testing {

// A command's exit status and what it wrote to its two streams.
struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

// Reads the whole temporary file from its start and closes it.
inline std::string Drain(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Runs the command with both streams in temporary files, so that neither is
// a terminal; `out` may be any stream opened for the run.
inline CommandRun Submit(const std::vector<std::string>& arguments,
                         std::FILE* out = std::tmpfile()) {
    std::FILE* err = std::tmpfile();
    int status = client::RunSubmit(arguments, out, err);
    return {status, Drain(out), Drain(err)};
}

}  // namespace quarnelle::testing
