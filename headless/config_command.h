#pragma once

#include "headless/command_line.h"

namespace quarnelle::headless {

// The settings dialog's OK for a terminal: checks every value given, then
// saves the three shared settings through the settings store, whose messages
// appear in the language being saved, and the console server's own network
// settings beside them. Settings not given keep their stored values. Returns
// the exit status: a port outside 1 to 65535, or not a number, gets text
// 2007, and each other value refused gets a line that names it; then
// kExitUsage with nothing saved. kExitCannotStart when a file cannot be
// written, the tool saved does not exist, or a stored network setting the
// command did not replace is not valid (its line names the file).
int RunConfigCommand(const ConfigRequest& request);

}  // namespace quarnelle::headless
