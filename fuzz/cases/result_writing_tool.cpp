// Takes the place of the platform's RunToolAndWait in the programs that
// check how a job reads its result: instead of starting a program, it
// writes the bytes it was given as the result file the instruction file
// names, as a tool would, so that thousands of files can be tried a second.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/cases/result_writing_tool.h"
#include "platform/process.h"

namespace quarnelle {

namespace fuzzing {

namespace {

std::string nextResult;

}  // namespace

void SetNextResult(const std::string& bytes) { nextResult = bytes; }

}  // namespace fuzzing

namespace platform {

bool RunToolAndWait(const std::string& toolPath, const std::string& instructionFile) {
    if (toolPath.empty()) return false;
    std::ifstream instructions(instructionFile);
    const std::string header = "MOGUL OUTPUT FILE ";
    for (std::string line; std::getline(instructions, line);) {
        if (line.rfind(header, 0) != 0) continue;
        std::ofstream result(line.substr(header.size()), std::ios::binary);
        result << fuzzing::nextResult;
        break;
    }
    return true;
}

}  // namespace platform

}  // namespace quarnelle
