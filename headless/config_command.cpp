#include "headless/config_command.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "config/message_display.h"
#include "config/setting_file.h"
#include "config/settings_folder.h"
#include "config/settings_store.h"
#include "config/stored_settings.h"
#include "headless/console_output.h"
#include "headless/console_settings.h"
#include "headless/exit_status.h"
#include "platform/files.h"
#include "resources/resource.h"

namespace quarnelle::headless {

namespace {

bool ParsePort(const std::string& text, int& port) {
    return ParseDecimal(text, kLowestPort, kHighestPort, port);
}

// Reads one typed value with `parse` into `change`; a bad value is named on
// a line of its own. True when nothing was typed.
template <typename Value, typename Parse>
bool TakeOption(const char* option, const std::optional<std::string>& typed, Parse parse,
                std::optional<Value>& change) {
    if (!typed) return true;
    Value value{};
    std::string error;
    if (!parse(*typed, value, error)) {
        LogLine(std::string(option) + ": " + error);
        return false;
    }
    change = value;
    return true;
}

// Every option is read, so that one run names every mistake.
bool ParseConsoleOptions(const ConfigRequest& request, ConsoleSettingChanges& changes) {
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
    return listen && allow && idle && sessions && toolTimeout && instructions && stopTimeout;
}

// The server runs the tool from its own folder, not from the one the
// command was typed in, so a relative path is stored in full.
std::string FullPath(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty() || fs::path(path).is_absolute()) return path;
    std::error_code error;
    fs::path full = fs::absolute(fs::path(path), error);
    return error ? path : full.lexically_normal().string();
}

const char* LanguageName(int languageOffset) {
    return languageOffset == kLanguageJapanese ? "ja" : "en";
}

}  // namespace

int RunConfigCommand(const ConfigRequest& request) {
    // The values in force, read as the server reads them at start-up, except
    // that the tool path is taken as stored even when nothing is there: a
    // config command that does not name the tool must not lose it.
    const StoredSettings stored = ReadStoredSettings(SettingsFolder());

    Settings settings;
    settings.LanguageOffset = request.languageOffset.value_or(stored.languageOffset);
    settings.port = stored.port;
    // Every value is judged before anything is saved: one bad value saves none.
    bool valid = true;
    if (request.port && !ParsePort(*request.port, settings.port)) {
        ShowText(IDS_BAD_PORT, settings.LanguageOffset);
        valid = false;
    }
    ConsoleSettingChanges changes;
    if (!ParseConsoleOptions(request, changes)) valid = false;
    if (!valid) return kExitUsage;
    const std::string toolPath = request.toolPath ? FullPath(*request.toolPath) : stored.toolPath;

    ToolState tool = ToolState::kUnknown;
    bool saved =
        ReadWriteSettings(settings, false, settings.port, toolPath, settings.LanguageOffset, &tool);
    if (tool == ToolState::kNotConfigured) PrintToolHint();
    const std::string folder = SettingsFolder();
    // Without the folder the store has said so, and nothing can be written.
    if (!platform::PathExists(folder)) return kExitCannotStart;
    // As with the port, a missing tool does not keep these from being saved.
    std::string error;
    if (!SaveConsoleSettingChanges(folder, changes, error)) {
        LogLine(error);
        return kExitCannotStart;
    }
    if (!saved) return kExitCannotStart;

    // Read back as the server will read them, so that a file edited by hand
    // into something the server refuses is reported now.
    ConsoleSettings own;
    if (!LoadConsoleSettings(folder, own, error)) {
        LogLine(error);
        return kExitCannotStart;
    }
    std::printf(
        "quarnelle-server: saved in %s: language %s, port %d, tool %s, listen %s, allow %s, "
        "idle timeout %s, sessions %d, tool timeout %s, instructions %s, stop timeout %d s\n"
        "quarnelle-server: a running server takes them on SIGHUP\n",
        folder.c_str(), LanguageName(settings.LanguageOffset), settings.port,
        settings.ToolPath.c_str(), own.listenAddress.c_str(), own.allowed.Describe().c_str(),
        DescribeTimeLimit(own.idleTimeoutSeconds).c_str(), own.sessions,
        DescribeTimeLimit(own.job.toolTimeoutSeconds).c_str(),
        InstructionRuleName(own.job.guardInstructions), own.stopTimeoutSeconds);
    return kExitNormal;
}

}  // namespace quarnelle::headless
