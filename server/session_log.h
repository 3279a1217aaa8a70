#pragma once

#include <cstddef>
#include <cstdio>

// Entries of the session log "TarnisLog.txt": the code right-aligned in two
// characters, one space, the text, then a line end for keywords and events.
// Data and result lines are written without one, since they carry their own.
namespace quarnelle {

enum LogCode : int {
    kLogVersion = 1,  // the keyword received, then the reply about to be sent
    kLogInsStart = 2,
    kLogInsLine = 3,
    kLogInsEnd = 4,
    kLogCifStart = 5,
    kLogCifLine = 6,
    kLogCifEnd = 7,
    kLogExecute = 8,
    kLogEnd = 9,
    kLogFailure = -1,  // lost connection, tool not started, no result file
    kLogSuccess = 51,
    kLogResultLine = 52,
    kLogResultEnd = 53,
};

// The characters an entry holds besides its text: the code and its space.
constexpr std::size_t kLogCodeWidth = 3;

// Both do nothing when `log` is null (the log could not be opened). The text
// is written as it is: a "%" in it is never taken as a format.
//
// An event reaches the file at once, with every entry before it, so a session
// that waits for its client or the tool shows where it stands. Data and
// result lines wait in the stream's buffer for the next event (or until the
// buffer is full): a write per line would cost more than the rest of storing
// it, and lines come one per lock-step exchange.
void LogEvent(std::FILE* log, int code, const char* text);
void LogData(std::FILE* log, int code, const char* text);

}  // namespace quarnelle
