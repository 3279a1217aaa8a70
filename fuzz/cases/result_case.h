#pragma once

#include <string>

// One fuzzing case for reading the tool's result file into pieces.
namespace quarnelle::fuzzing {

// Runs a job whose tool writes `bytes` as its result file, and checks the
// pieces the job read: in file order, each ending after a line feed or
// after 254 characters, a zero byte ending a piece's text, nothing lost
// and nothing left in the work folder. Empty when all held, else what broke.
// The job runs the result-writing tool of result_writing_tool.h, never a
// program.
std::string CheckResultFile(const std::string& bytes, const std::string& workFolder);

}  // namespace quarnelle::fuzzing
