#include "server/session_log.h"

namespace quarnelle {

namespace {

// "%2d " without printf: data lines are logged once per frame, and parsing
// the format cost more than all the rest of storing a line.
void WriteCode(std::FILE* log, int code) {
    char buffer[16];
    char* end = buffer + sizeof buffer;
    char* start = end;
    *--start = ' ';
    unsigned magnitude = code < 0 ? 0u - static_cast<unsigned>(code) : static_cast<unsigned>(code);
    do {
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (code < 0) *--start = '-';
    while (end - start < 3) *--start = ' ';
    std::fwrite(start, 1, static_cast<std::size_t>(end - start), log);
}

}  // namespace

void LogEvent(std::FILE* log, int code, const char* text) {
    if (log == nullptr) return;
    WriteCode(log, code);
    std::fputs(text, log);
    std::fputc('\n', log);
    // A session may wait without limit for a client or the tool; every event
    // so far, and so every data line before it, is on disk for anyone looking.
    std::fflush(log);
}

void LogData(std::FILE* log, int code, const char* text) {
    if (log == nullptr) return;
    WriteCode(log, code);
    std::fputs(text, log);
}

}  // namespace quarnelle
