#include "headless/console_output.h"

#include <cstdio>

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

void PrintToolHint() {
    LogLine("set the tool with: quarnelle-server config --tool /path/to/mogul");
}

}  // namespace quarnelle::headless
