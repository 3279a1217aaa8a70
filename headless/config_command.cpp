#include "headless/config_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/message_display.h"
#include "config/settings_folder.h"
#include "config/settings_store.h"
#include "config/stored_settings.h"
#include "headless/console_output.h"
#include "headless/exit_status.h"
#include "headless/console_settings.h"
#include "platform/files.h"
#include "resources/resource.h"

namespace quarnelle::headless {

namespace {

bool ParsePort(const std::string& text, int& port) {
    return ParseDecimal(text, kLowestPort, kHighestPort, port);
}

// Each bad value gets its own line, so that one run names every mistake.
bool ParseConsoleOptions(const ConfigRequest& request, ConsoleSettingChanges& changes) {
    bool valid = true;
    std::string error;
    if (request.listenAddress) {
        std::string address;
        if (ParseListenAddress(*request.listenAddress, address, error)) {
            changes.listenAddress = address;
        } else {
            LogLine("--listen: " + error);
            valid = false;
        }
    }
    if (request.allowList) {
        AddressFilter allowed;
        if (ParseAllowList(*request.allowList, allowed, error)) {
            changes.allowed = allowed;
        } else {
            LogLine("--allow: " + error);
            valid = false;
        }
    }
    if (request.idleTimeout) {
        int seconds = 0;
        if (ParseIdleTimeout(*request.idleTimeout, seconds, error)) {
            changes.idleTimeoutSeconds = seconds;
        } else {
            LogLine("--idle-timeout: " + error);
            valid = false;
        }
    }
    if (request.sessions) {
        int sessions = 0;
        if (ParseSessions(*request.sessions, sessions, error)) {
            changes.sessions = sessions;
        } else {
            LogLine("--sessions: " + error);
            valid = false;
        }
    }
    return valid;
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
        "idle timeout %s, sessions %d\n"
        "quarnelle-server: a running server takes them on SIGHUP\n",
        folder.c_str(), LanguageName(settings.LanguageOffset), settings.port,
        settings.ToolPath.c_str(), own.listenAddress.c_str(),
        own.allowed.Describe().c_str(),
        DescribeIdleTimeout(own.idleTimeoutSeconds).c_str(), own.sessions);
    return kExitNormal;
}

}  // namespace quarnelle::headless
