#include "server/session_log.h"

namespace quarnelle {

namespace {

void WriteEntry(std::FILE* log, int code, const char* text, const char* suffix) {
    if (log == nullptr) return;
    std::fprintf(log, "%2d %s%s", code, text, suffix);
    // A session may wait without limit for a client or the tool; whatever
    // happened so far is on disk for anyone looking.
    std::fflush(log);
}

}  // namespace

void LogEvent(std::FILE* log, int code, const char* text) { WriteEntry(log, code, text, "\n"); }

void LogData(std::FILE* log, int code, const char* text) { WriteEntry(log, code, text, ""); }

}  // namespace quarnelle
