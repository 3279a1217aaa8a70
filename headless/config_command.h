#pragma once

#include "headless/command_line.h"

namespace quarnelle::headless {

// The settings dialog's OK for a terminal: checks the port, then saves the
// three settings through the settings store, whose messages appear in the
// language being saved. Settings not given keep their stored values. Returns
// the exit status: a port outside 1 to 65535, or not a number, gets text
// 2007 and kExitUsage with nothing saved.
int RunConfigCommand(const ConfigRequest& request);

}  // namespace quarnelle::headless
