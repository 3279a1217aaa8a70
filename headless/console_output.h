#pragma once

#include <string>

namespace quarnelle::headless {

// Every line goes to standard error whole, in the order given, by a thread
// of its own (headless/line_queue.h): a standard error that nobody reads
// stalls no server thread. While it is stalled, lines beyond a bounded
// queue are dropped and counted, and the count is written once it drains.

// Writes "quarnelle-server: <text>" and a line end to standard error, so
// that lines from the server threads never run into each other. These
// operational lines are English; the numbered texts, in the user's language,
// take the same way once UseLogForMessages has been called.
// Under the systemd journal each begins with the priority the journal
// reads, as sd-daemon has it: "<6>" (information) for LogLine, "<4>" for
// LogWarning, "<3>" for LogError; elsewhere the line is as it was.
void LogLine(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);

// A line about one session or one refused peer, which an administrator
// reads in a log: under the systemd journal it begins with the priority that
// the journal reads ("<3>" for a failure, "<6>" otherwise), since the journal
// adds the time itself; elsewhere with the local time in ISO 8601.
void LogRequestLine(const std::string& text, bool failure);

// Makes the numbered texts (config/message_display.h) lines of this log, so
// that they keep their place among the others.
void UseLogForMessages();

// Waits for the lines logged so far to be written, unless standard error
// stays stalled; call before the process ends.
void FinishLog();

// Tells the operator how to give the server its tool.
void PrintToolHint();

// The warning for a port.txt that holds `line`, which is not a port.
std::string PortWarning(const std::string& file, const std::string& line);

}  // namespace quarnelle::headless
