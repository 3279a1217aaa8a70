#pragma once

#include "headless/command_line.h"

namespace quarnelle::headless {

// The settings dialog's OK for a terminal: checks every value given (a tool
// path as the server will, headless/tool_check.h), then writes each one to
// its file in the settings folder. Settings not given keep their stored
// values. A bad port gets text 2007 and each other value refused a line that
// names it; then kExitUsage with nothing saved. A folder or a file of
// another account, or a link in a file's place, is refused before anything
// is written: kExitCannotStart, as when a file cannot be written. Otherwise
// it prints what it saved, then a line for each stored setting the server
// would find wrong, and returns kExitNormal. With --show, or nothing to
// save, it is ShowSettings.
int RunConfigCommand(const ConfigRequest& request);

}  // namespace quarnelle::headless
