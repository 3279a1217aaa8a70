#include "headless/tool_check.h"

#include "config/setting_file.h"
#include "config/settings_limits.h"
#include "config/settings_platform.h"
#include "config/settings_store.h"
#include "platform/files.h"
#include "platform/owned_files.h"

namespace quarnelle::headless {

namespace {

// Far beyond any path a system takes, so that an overlong one is seen whole.
constexpr std::size_t kLongestStoredLine = 65536;

}  // namespace

bool CheckToolPath(const std::string& path, std::string& problem) {
    if (path.empty()) {
        problem = "no tool is set";
        return false;
    }
    if (path.size() > kToolPathReadLength) {
        problem = "the path is " + std::to_string(path.size()) + " characters long, and at most " +
                  std::to_string(kToolPathReadLength) +
                  " are read back: move the tool, or link it from a shorter path";
        return false;
    }
    problem = platform::ProgramFileProblem(path);
    if (!problem.empty()) return false;
    if (path.find(kToolFileName) == std::string::npos) {
        problem = std::string("the path does not contain \"") + kToolFileName +
                  "\": the server only runs a program whose path contains the tool's name; "
                  "give a wrapper script such a name, e.g. run-" +
                  kToolFileName;
        return false;
    }
    return true;
}

bool ReadWholeToolPath(const std::string& folder, std::string& path) {
    std::string line;
    if (!ReadFirstLine(platform::JoinPath(folder, kToolPathFileName), kLongestStoredLine, line)) {
        return false;
    }
    RemoveLineEnd(line);
    path = line;
    return true;
}

}  // namespace quarnelle::headless
