/*
 * Writes prepared bytes as a tool's result file. SetNextResult stores the bytes in a file-scope
 * string, and RunResultWritingTool reads that string later, so the two calls share state and must
 * run on one thread.
 */
#include "fuzz/cases/result_writing_tool.h"

#include <fstream>
#include <string>

namespace quarnelle::fuzzing {

namespace {

std::string nextResult;

}  // namespace

void SetNextResult(const std::string& bytes) { nextResult = bytes; }

platform::ToolRun RunResultWritingTool(const std::string& toolPath,
                                       const std::string& instructionFile,
                                       const platform::ToolLimits&) {
    platform::ToolRun run;
    // An empty path returns the ToolRun as constructed, and its end is never set to kExited.
    if (toolPath.empty()) return run;
    run.end = platform::ToolEnd::kExited;
    std::ifstream instructions(instructionFile);
    const std::string header = "MOGUL OUTPUT FILE ";
    for (std::string line; std::getline(instructions, line);) {
        // Only the first line that starts with the header counts, and the rest of that line is the
        // output path. If the file cannot be opened, nothing is written.
        if (line.rfind(header, 0) != 0) continue;
        std::ofstream result(line.substr(header.size()), std::ios::binary);
        result << nextResult;
        break;
    }
    return run;
}

}  // namespace quarnelle::fuzzing
