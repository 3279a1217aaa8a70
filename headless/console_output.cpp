#include "headless/console_output.h"

#include <cstdio>

namespace quarnelle::headless {

void LogLine(const std::string& text) {
    const std::string line = "quarnelle-server: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void PrintToolHint() {
    LogLine("set the tool with: quarnelle-server config --tool /path/to/mogul");
}

}  // namespace quarnelle::headless
