#pragma once

#include <string>

namespace quarnelle::headless {

// Writes "quarnelle-server: <text>" and a line end to standard error in one
// write, so that lines from the server threads never run into each other.
// These operational lines are English; the numbered texts come through the
// platform's message display, a line on standard error too, in the user's
// language.
void LogLine(const std::string& text);

// Tells the operator how to give the server its tool.
void PrintToolHint();

// The warning for a port.txt that holds `line`, which is not a port.
std::string PortWarning(const std::string& file, const std::string& line);

}  // namespace quarnelle::headless
