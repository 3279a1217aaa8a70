#include "headless/settings_report.h"

#include <cstdio>

#include "config/settings_store.h"
#include "config/stored_settings.h"
#include "headless/console_settings.h"
#include "headless/exit_status.h"
#include "headless/tool_check.h"
#include "platform/files.h"
#include "platform/owned_files.h"

namespace quarnelle::headless {

namespace {

const char* const kAllSettingFiles[] = {
    kLanguageFileName,      kPortFileName,        kToolPathFileName,      kListenFileName,
    kAllowFileName,         kIdleTimeoutFileName, kSessionsFileName,      kToolTimeoutFileName,
    kInstructionsFileName,  kStopTimeoutFileName, kUploadTimeoutFileName, kMaxJobSizeFileName,
    kResultTimeoutFileName, kPerAddressFileName,
};

// One line per setting: its name, its value, where the value comes from,
// and what is wrong with it; false when something is. A file that is not
// read (a link, another account's) is named with the reason, never with
// what it leads to.
bool PrintSetting(const char* name, const std::string& value, const std::string& folder,
                  const char* file, const std::string& problem) {
    std::string refused;
    const bool stored =
        platform::OpenTrustedFile(platform::JoinPath(folder, file), &refused) != nullptr ||
        !refused.empty();
    const std::string source = stored ? std::string("from ") + file : "default";
    const std::string& wrong = refused.empty() ? problem : refused;
    if (wrong.empty()) {
        std::printf("  %-13s %s (%s)\n", name, value.c_str(), source.c_str());
    } else {
        std::printf("  %-13s NOT VALID (%s): %s\n", name, source.c_str(), wrong.c_str());
    }
    return wrong.empty();
}

// The value of the one console setting `file` as the server describes it.
std::string Describe(const std::string& file, const ConsoleSettings& own) {
    if (file == kListenFileName) {
        return own.listenAddress == kLoopbackListenAddress
                   ? own.listenAddress + " (127.0.0.1 and ::1)"
                   : own.listenAddress;
    }
    if (file == kAllowFileName) return own.allowed.Describe();
    if (file == kIdleTimeoutFileName) return DescribeTimeLimit(own.idleTimeoutSeconds);
    if (file == kSessionsFileName) return std::to_string(own.sessions);
    if (file == kToolTimeoutFileName) return DescribeTimeLimit(own.job.toolTimeoutSeconds);
    if (file == kInstructionsFileName) return InstructionRuleName(own.job.guardInstructions);
    if (file == kUploadTimeoutFileName) return DescribeTimeLimit(own.uploadTimeoutSeconds);
    if (file == kMaxJobSizeFileName) return DescribeJobSize(own.largestJobMegabytes);
    if (file == kResultTimeoutFileName) return DescribeTimeLimit(own.resultTimeoutSeconds);
    if (file == kPerAddressFileName) return DescribeCount(own.perAddressLimit);
    return std::to_string(own.stopTimeoutSeconds) + " s";
}

// "idle-timeout.txt" is shown as "idle-timeout".
std::string SettingName(const std::string& file) { return file.substr(0, file.rfind('.')); }

}  // namespace

const char* const* AllSettingFiles(int& count) {
    count = static_cast<int>(sizeof kAllSettingFiles / sizeof kAllSettingFiles[0]);
    return kAllSettingFiles;
}

int ShowSettings(const std::string& folder) {
    bool valid = true;
    std::printf("settings folder: %s%s\n", folder.c_str(),
                platform::IsFolder(folder) ? "" : " (missing: every setting has its default)");

    const StoredSettings stored = ReadStoredSettings(folder);
    if (!PrintSetting("language", stored.languageOffset == kLanguageJapanese ? "ja" : "en", folder,
                      kLanguageFileName, std::string())) {
        valid = false;
    }

    std::string portLine;
    std::string portProblem;
    if (StoredPortIsIgnored(platform::JoinPath(folder, kPortFileName), portLine)) {
        portProblem = "\"" + portLine + "\" is not a port from 1 to 65535; the server uses " +
                      std::to_string(DefaultPort);
        valid = false;
    }
    if (!PrintSetting("port", std::to_string(stored.port), folder, kPortFileName, portProblem)) {
        valid = false;
    }

    std::string tool;
    std::string toolProblem;
    if (!ReadWholeToolPath(folder, tool) &&
        platform::PathExists(platform::JoinPath(folder, kToolPathFileName))) {
        toolProblem = "the file cannot be read";
    } else if (!CheckToolPath(tool, toolProblem)) {
        if (!tool.empty()) toolProblem = tool + ": " + toolProblem;
    }
    if (!PrintSetting("tool", tool, folder, kToolPathFileName, toolProblem)) valid = false;

    for (const char* file : kConsoleSettingFiles) {
        ConsoleSettings own;
        std::string error;
        LoadConsoleSetting(folder, file, own, error);
        if (!PrintSetting(SettingName(file).c_str(), Describe(file, own), folder, file, error)) {
            valid = false;
        }
    }
    return valid ? kExitNormal : kExitCannotStart;
}

}  // namespace quarnelle::headless
