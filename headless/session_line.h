#pragma once

#include <string>

#include "server/session_report.h"

// The console server's line for each session: who, how it ended, how long
// it took, what the job held and how the tool ended, in fields an
// administrator can grep and a script can split:
//
//   127.0.0.1:54050: job done; duration=1.234s ins_lines=3 cif_lines=101
//   result_lines=27 result_bytes=2345 tool=exit:0
namespace quarnelle::headless {

std::string SessionLine(const std::string& peer, const SessionReport& report);

// Whether the outcome is a failure an administrator should look at (the
// client's own leaving is not one).
bool IsFailure(SessionOutcome outcome);

// "exit:0", "signal:6", "exception:0xC0000005", "timeout:600s", "stopped",
// "none" (no tool ran).
std::string ToolField(const platform::ToolRun& run);

}  // namespace quarnelle::headless
