#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Another program run to its end, its standard output and error going to a
// pseudo-terminal or to a pipe. POSIX only.
namespace quarnelle::testing {

struct ProgramRun {
    int status;          // the exit status; -1 when it did not exit normally
    std::string output;  // what it wrote to standard output and error, as the reader saw it
};

// Runs `path` with `arguments`; with `onTerminal`, standard output and error
// are a pseudo-terminal, so the program sees a person watching, otherwise a
// pipe. Standard input is the same terminal, or /dev/null. With
// `fileSizeLimit` above 0 no file of the program's may grow beyond that many
// bytes: a write past it fails, as on a full disk, instead of ending the
// program with SIGXFSZ.
// `started`, when given, is called with the program's process id once it
// runs, before its output is read; what it does must not wait for the
// program's end.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      bool onTerminal, std::size_t fileSizeLimit = 0,
                      const std::function<void(int processId)>& started = nullptr);

}  // namespace quarnelle::testing
