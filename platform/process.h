#pragma once

#include <string>

namespace quarnelle::platform {

// Runs the external tool as `"<tool>" -ins "<instruction file>"` with this
// process's environment and current folder, and waits for it to end, without
// a time limit. Its exit status is not looked at. Returns false when the
// program could not be started, in which case nothing was waited for.
bool RunToolAndWait(const std::string& toolPath, const std::string& instructionFile);

}  // namespace quarnelle::platform
