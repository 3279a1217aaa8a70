#pragma once

#include <string>

namespace quarnelle::headless {

// Writes "quarnelle-server: <text>" and a line end to standard error in one
// write, so that lines from the server threads never run into each other.
// These operational lines are English; the numbered texts come through the
// platform's message display, a line on standard error too, in the user's
// language.
void LogLine(const std::string& text);

// A line about one session or one refused peer, which an administrator
// reads in a log: under the systemd journal it begins with the priority that
// the journal reads ("<3>" for a failure, "<6>" otherwise), since the journal
// adds the time itself; elsewhere with the local time in ISO 8601.
void LogRequestLine(const std::string& text, bool failure);

// Writes "quarnelle-server: warning: <text>" as LogLine does; under the
// systemd journal it begins with the journal's warning priority ("<4>"), so
// that the warning is listed among them.
void LogWarning(const std::string& text);

// Tells the operator how to give the server its tool.
void PrintToolHint();

// The warning for a port.txt that holds `line`, which is not a port.
std::string PortWarning(const std::string& file, const std::string& line);

}  // namespace quarnelle::headless
