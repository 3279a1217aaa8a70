#pragma once

#include <string>

#include "platform/process.h"

// A tool runner for the programs that check how a job reads its result:
// instead of starting a program, it writes the bytes it was given as the
// result file the instruction file names, as a tool would, so that
// thousands of files can be tried a second. One thread at a time.
namespace quarnelle::fuzzing {

// What the next run of the tool writes as its result file.
void SetNextResult(const std::string& bytes);

// A CMogul::ToolRunner: writes the result set last, as the tool at
// `toolPath` would, and ends normally; not started when the path is empty.
platform::ToolRun RunResultWritingTool(const std::string& toolPath,
                                       const std::string& instructionFile,
                                       const platform::ToolLimits& limits);

}  // namespace quarnelle::fuzzing
