/*
 * Carries out the config command: it judges every value given before touching the disk, then
 * writes each one to its own file in the settings folder. RunConfigCommand parses the port itself,
 * passes the other text values through ParseConsoleOptions into a ConsoleSettingChanges, and turns
 * a relative tool path into a full one before checking it. WhatToSave maps whatever was accepted
 * to file names, file text and a label for the summary line. After writing, ReportStoredProblems
 * lists what the server would dislike among the settings left untouched. The folder and every
 * setting file are checked for ownership before the first write.
 */
#include "headless/config_command.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "config/message_display.h"
#include "config/setting_file.h"
#include "config/settings_folder.h"
#include "config/settings_store.h"
#include "config/stored_settings.h"
#include "headless/console_output.h"
#include "headless/console_settings.h"
#include "headless/exit_status.h"
#include "headless/settings_report.h"
#include "headless/tool_check.h"
#include "platform/files.h"
#include "platform/owned_files.h"
#include "resources/resource.h"

namespace quarnelle::headless {

namespace {

// The port keeps its stored value unless the typed text parses within the port range.
bool ParsePort(const std::string& text, int& port) {
    return ParseDecimal(text, kLowestPort, kHighestPort, port);
}

// Reads one typed value with `parse` into `change`; a bad value is named on
// a line of its own. True when nothing was typed.
template <typename Value, typename Parse>
bool TakeOption(const char* option, const std::optional<std::string>& typed, Parse parse,
                std::optional<Value>& change) {
    if (!typed) return true;
    // Value-initialised so that a parser which fails early leaves nothing undefined; on failure
    // change stays empty.
    Value value{};
    std::string error;
    if (!parse(*typed, value, error)) {
        LogLine(std::string(option) + ": " + error);
        return false;
    }
    // Only a value that parsed is assigned, so an absent optional in ConsoleSettingChanges means
    // "keep the stored value".
    change = value;
    return true;
}

// Every option is read, so that one run names every mistake.
bool ParseConsoleOptions(const ConfigRequest& request, ConsoleSettingChanges& changes) {
    // Each result goes into its own variable, so every TakeOption runs and logs its mistake. A
    // single && chain would stop at the first failure.
    const bool listen =
        TakeOption("--listen", request.listenAddress, ParseListenAddress, changes.listenAddress);
    const bool allow = TakeOption("--allow", request.allowList, ParseAllowList, changes.allowed);
    const bool idle = TakeOption("--idle-timeout", request.idleTimeout, ParseIdleTimeout,
                                 changes.idleTimeoutSeconds);
    const bool sessions =
        TakeOption("--sessions", request.sessions, ParseSessions, changes.sessions);
    const bool toolTimeout = TakeOption("--tool-timeout", request.toolTimeout, ParseToolTimeout,
                                        changes.toolTimeoutSeconds);
    const bool instructions = TakeOption("--instructions", request.instructions,
                                         ParseInstructionRule, changes.guardInstructions);
    const bool stopTimeout = TakeOption("--stop-timeout", request.stopTimeout, ParseStopTimeout,
                                        changes.stopTimeoutSeconds);
    const bool uploadTimeout = TakeOption("--upload-timeout", request.uploadTimeout,
                                          ParseUploadTimeout, changes.uploadTimeoutSeconds);
    const bool jobSize =
        TakeOption("--max-job-size", request.maxJobSize, ParseJobSize, changes.largestJobMegabytes);
    const bool resultTimeout = TakeOption("--result-timeout", request.resultTimeout,
                                          ParseResultTimeout, changes.resultTimeoutSeconds);
    const bool perAddress =
        TakeOption("--per-address", request.perAddress, ParsePerAddress, changes.perAddressLimit);
    return listen && allow && idle && sessions && toolTimeout && instructions && stopTimeout &&
           uploadTimeout && jobSize && resultTimeout && perAddress;
}

// The server runs the tool from its own folder, not from the one the
// command was typed in, so a relative path is stored in full.
std::string FullPath(const std::string& path) {
    namespace fs = std::filesystem;
    // An empty path is left for CheckToolPath to refuse, and an absolute one is kept as typed.
    if (path.empty() || fs::path(path).is_absolute()) return path;
    std::error_code error;
    fs::path full = fs::absolute(fs::path(path), error);
    // If the working folder cannot be read, the typed path is kept. Otherwise, for example,
    // "./tools/../run" typed in /srv becomes "/srv/run".
    return error ? path : full.lexically_normal().string();
}

const char* LanguageName(int languageOffset) {
    // Any offset other than the Japanese one is reported as "en".
    return languageOffset == kLanguageJapanese ? "ja" : "en";
}

// One file to write: its name, the text it gets, and how the saved line
// names it.
struct Saving {
    const char* file;
    std::string text;
    // Joined with ", " into the saved line, so it reads like "port 58466".
    std::string said;
};

// Every value given, in the form the server reads back.
std::vector<Saving> WhatToSave(const ConfigRequest& request, int port, const std::string& toolPath,
                               const ConsoleSettingChanges& changes) {
    // The push order is the order of writing, so after a failed write the earlier entries are the
    // ones on disk.
    std::vector<Saving> saving;
    if (request.languageOffset) {
        // The language file holds the numeric offset, not "ja" or "en"; the label uses the name.
        saving.push_back({kLanguageFileName, std::to_string(*request.languageOffset),
                          std::string("language ") + LanguageName(*request.languageOffset)});
    }
    // The parsed number is written, not the text as typed.
    if (request.port)
        saving.push_back({kPortFileName, std::to_string(port), "port " + std::to_string(port)});
    if (request.toolPath) saving.push_back({kToolPathFileName, toolPath, "tool " + toolPath});
    if (changes.listenAddress) {
        saving.push_back(
            {kListenFileName, *changes.listenAddress, "listen " + *changes.listenAddress});
    }
    // The file gets Describe's form of the parsed list, not the typed text.
    if (changes.allowed) {
        saving.push_back(
            {kAllowFileName, changes.allowed->Describe(), "allow " + changes.allowed->Describe()});
    }
    if (changes.idleTimeoutSeconds) {
        saving.push_back({kIdleTimeoutFileName, std::to_string(*changes.idleTimeoutSeconds),
                          "idle timeout " + DescribeTimeLimit(*changes.idleTimeoutSeconds)});
    }
    if (changes.sessions) {
        saving.push_back({kSessionsFileName, std::to_string(*changes.sessions),
                          "sessions " + std::to_string(*changes.sessions)});
    }
    if (changes.toolTimeoutSeconds) {
        saving.push_back({kToolTimeoutFileName, std::to_string(*changes.toolTimeoutSeconds),
                          "tool timeout " + DescribeTimeLimit(*changes.toolTimeoutSeconds)});
    }
    if (changes.guardInstructions) {
        const std::string rule = InstructionRuleName(*changes.guardInstructions);
        saving.push_back({kInstructionsFileName, rule, "instructions " + rule});
    }
    if (changes.stopTimeoutSeconds) {
        // The label for this timeout is plain seconds, unlike the others, which go through
        // DescribeTimeLimit.
        saving.push_back({kStopTimeoutFileName, std::to_string(*changes.stopTimeoutSeconds),
                          "stop timeout " + std::to_string(*changes.stopTimeoutSeconds) + " s"});
    }
    if (changes.uploadTimeoutSeconds) {
        saving.push_back({kUploadTimeoutFileName, std::to_string(*changes.uploadTimeoutSeconds),
                          "upload timeout " + DescribeTimeLimit(*changes.uploadTimeoutSeconds)});
    }
    if (changes.largestJobMegabytes) {
        saving.push_back({kMaxJobSizeFileName, std::to_string(*changes.largestJobMegabytes),
                          "max job size " + DescribeJobSize(*changes.largestJobMegabytes)});
    }
    if (changes.resultTimeoutSeconds) {
        saving.push_back({kResultTimeoutFileName, std::to_string(*changes.resultTimeoutSeconds),
                          "result timeout " + DescribeTimeLimit(*changes.resultTimeoutSeconds)});
    }
    if (changes.perAddressLimit) {
        saving.push_back({kPerAddressFileName, std::to_string(*changes.perAddressLimit),
                          "per address " + DescribeCount(*changes.perAddressLimit)});
    }
    return saving;
}

// What the server would find wrong with the settings config was not asked
// to change, one line each, so that they are mended before the next start.
void ReportStoredProblems(const std::string& folder, bool toolGiven) {
    std::string tool;
    std::string problem;
    // A tool given on this run has just passed CheckToolPath, so only a stored one is checked
    // again.
    if (!toolGiven) {
        const bool read = ReadWholeToolPath(folder, tool);
        if (!CheckToolPath(tool, problem)) {
            // When the file could not be read, or holds nothing, the problem is printed without a
            // path.
            LogLine(read && !tool.empty() ? "tool " + tool + ": " + problem : problem);
            PrintToolHint();
        }
    }
    std::string portLine;
    const std::string portFile = platform::JoinPath(folder, kPortFileName);
    // A port file that is not a valid port is reported, since the server falls back to the default
    // port for it.
    if (StoredPortIsIgnored(portFile, portLine)) LogLine(PortWarning(portFile, portLine));
    for (const char* file : kConsoleSettingFiles) {
        ConsoleSettings own;
        // The settings loaded into own are discarded; only the problem text each load reports is
        // used.
        if (!LoadConsoleSetting(folder, file, own, problem)) LogLine(problem);
    }
}

}  // namespace

int RunConfigCommand(const ConfigRequest& request) {
    // The folder found by the usual search, or the one --settings gave; ParseCommandLine leaves it
    // with the caller.
    const std::string folder = SettingsFolder();
    // ShowSettings' result becomes the exit status. A bare "config" therefore shows the settings
    // instead of saving nothing.
    if (request.show || !request.ChangesSomething()) return ShowSettings(folder);

    const StoredSettings stored = ReadStoredSettings(folder);
    // Messages use the language being set, so "--language ja --port x" reports the bad port in
    // Japanese.
    const int languageOffset = request.languageOffset.value_or(stored.languageOffset);
    // Every value is judged before anything is saved: one bad value saves none.
    bool valid = true;
    int port = stored.port;
    if (request.port && !ParsePort(*request.port, port)) {
        ShowText(IDS_BAD_PORT, languageOffset);
        valid = false;
    }
    ConsoleSettingChanges changes;
    // Runs even after a bad port, so that one run names every bad value.
    if (!ParseConsoleOptions(request, changes)) valid = false;
    std::string toolPath;
    if (request.toolPath) {
        toolPath = FullPath(*request.toolPath);
        std::string problem;
        if (!CheckToolPath(toolPath, problem)) {
            LogLine("--tool " + toolPath + ": " + problem);
            valid = false;
        }
    }
    // Nothing has been created or written yet, not even the folder.
    if (!valid) return kExitUsage;

    // Done only after validation, so a refused value never leaves a new empty folder behind.
    if (!platform::CreateOwnFolder(folder)) {
        ShowText(IDS_FOLDER_NOT_CREATED, languageOffset, folder);
        return kExitCannotStart;
    }
    // Checked as a whole first, so that a refusal leaves every file as it was.
    int count = 0;
    const char* const* files = AllSettingFiles(count);
    std::string problem;
    // Every setting file is checked, not just those being written, so an account mismatch anywhere
    // stops the run before any file changes.
    if (!platform::CheckOwnFolder(folder, std::vector<std::string>(files, files + count),
                                  problem)) {
        LogLine(problem);
        LogLine("nothing was saved");
        return kExitCannotStart;
    }
    std::string said;
    for (const Saving& saving : WhatToSave(request, port, toolPath, changes)) {
        // Files already written are not rolled back when a later one fails; the message lists them
        // instead.
        if (!WriteSettingText(platform::JoinPath(folder, saving.file), saving.text, &problem)) {
            LogLine(problem);
            // said begins with ", ". Dropping one character turns ", language ja, port 80" into "
            // language ja, port 80", which follows the colon.
            if (!said.empty()) LogLine("saved before that:" + said.substr(1));
            return kExitCannotStart;
        }
        said += ", " + saving.said;
    }
    // substr(2) drops the leading ", ", giving "saved in DIR: language ja, port 80".
    std::printf(
        "quarnelle-server: saved in %s: %s\n"
        "quarnelle-server: a running server takes them on SIGHUP\n",
        folder.c_str(), said.substr(2).c_str());
    // The problems come after what was saved, and in that order on a terminal.
    std::fflush(stdout);
    ReportStoredProblems(folder, request.toolPath.has_value());
    // Problems found in other stored settings do not change the status: config saved what it was
    // given.
    return kExitNormal;
}

}  // namespace quarnelle::headless
