#include "headless/console_output.h"

#include <cstdio>

#include "config/settings_limits.h"
#include "platform/system.h"

namespace quarnelle::headless {

void LogLine(const std::string& text) {
    const std::string line = "quarnelle-server: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void LogRequestLine(const std::string& text, bool failure) {
    static const bool toJournal = platform::StandardErrorIsJournal();
    const std::string prefix =
        toJournal ? (failure ? "<3>" : "<6>") : platform::LocalTimeNow() + " ";
    const std::string line = prefix + "quarnelle-server: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void LogWarning(const std::string& text) {
    static const bool toJournal = platform::StandardErrorIsJournal();
    const std::string line =
        std::string(toJournal ? "<4>" : "") + "quarnelle-server: warning: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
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
