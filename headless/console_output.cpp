#include "headless/console_output.h"

#include <chrono>
#include <cstdio>

#include "config/message_display.h"
#include "config/settings_limits.h"
#include "headless/line_queue.h"
#include "platform/system.h"

namespace quarnelle::headless {

namespace {

// A few thousand lines: far more than a burst of sessions gives, little
// memory when a flood of refusals meets a stalled reader.
constexpr std::size_t kMostQueuedBytes = 256 * 1024;
// How long the end of the process waits for a reader that takes nothing.
constexpr std::chrono::seconds kLongestStallAtExit{5};

// The journal reads the priority from the line and adds the time itself.
std::string RequestPrefix(const char* priority) {
    static const bool toJournal = platform::StandardErrorIsJournal();
    return toJournal ? std::string(priority) : platform::LocalTimeNow() + " ";
}

void WriteToStandardError(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string DroppedLine(unsigned long dropped) {
    return RequestPrefix("<4>") + "quarnelle-server: " + std::to_string(dropped) +
           (dropped == 1 ? " log line" : " log lines") +
           " dropped while standard error was not read\n";
}

// Lives as long as the process: its writer may be stuck in a write when the
// process ends.
LineQueue& Log() {
    static LineQueue* queue = new LineQueue(WriteToStandardError, DroppedLine, kMostQueuedBytes);
    return *queue;
}

class LoggedMessages : public MessageDisplay {
  public:
    // The numbered texts tell of a start that failed or a tool refused.
    void Show(int, const std::string& text, const std::string& suffix) override {
        LogError(text + suffix);
    }
};

}  // namespace

// The journal reads the priority; a terminal or a file gets the line bare.
static std::string Priority(const char* priority) {
    static const bool toJournal = platform::StandardErrorIsJournal();
    return toJournal ? std::string(priority) : std::string();
}

void LogLine(const std::string& text) {
    Log().Push(Priority("<6>") + "quarnelle-server: " + text + "\n");
}

void LogWarning(const std::string& text) {
    Log().Push(Priority("<4>") + "quarnelle-server: " + text + "\n");
}

void LogError(const std::string& text) {
    Log().Push(Priority("<3>") + "quarnelle-server: " + text + "\n");
}

void LogRequestLine(const std::string& text, bool failure) {
    Log().Push(RequestPrefix(failure ? "<3>" : "<6>") + "quarnelle-server: " + text + "\n");
}

void UseLogForMessages() {
    static LoggedMessages messages;
    SetMessageDisplay(&messages);
}

void FinishLog() {
    Log().Drain(std::chrono::duration_cast<std::chrono::milliseconds>(kLongestStallAtExit));
}

void PrintToolHint() {
    LogLine("set the tool with: quarnelle-server config --tool /path/to/mogul");
}

std::string PortWarning(const std::string& file, const std::string& line) {
    return "warning: " + file + " holds \"" + line + "\", which is not a port from 1 to 65535; " +
           "the default port " + std::to_string(DefaultPort) +
           " applies (store one with config --port)";
}

}  // namespace quarnelle::headless
