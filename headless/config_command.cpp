#include "headless/config_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/message_display.h"
#include "config/setting_file.h"
#include "config/settings_folder.h"
#include "config/settings_platform.h"
#include "config/settings_store.h"
#include "headless/console_output.h"
#include "headless/exit_status.h"
#include "platform/files.h"
#include "platform/system.h"
#include "resources/resource.h"

namespace quarnelle::headless {

namespace {

constexpr int kHighestPort = 65535;
constexpr std::size_t kToolPathReadLength = 258;
constexpr std::size_t kNumberReadLength = 14;

struct StoredSettings {
    int languageOffset = kLanguageEnglish;
    int port = DefaultPort;
    std::string toolPath;
};

// The values in force, read as the server reads them at start-up, except
// that the tool path is taken as stored even when nothing is there: a
// config command that does not name the tool must not lose it.
StoredSettings ReadStoredSettings() {
    const std::string folder = SettingsFolder();
    StoredSettings stored;
    std::string line;
    if (ReadFirstLine(platform::JoinPath(folder, kLanguageFileName), kNumberReadLength, line)) {
        stored.languageOffset = LeadingNumber(line) != 0 ? kLanguageEnglish : kLanguageJapanese;
    } else {
        stored.languageOffset =
            platform::UserInterfaceIsJapanese() ? kLanguageJapanese : kLanguageEnglish;
    }
    if (ReadFirstLine(platform::JoinPath(folder, kPortFileName), kNumberReadLength, line)) {
        long number = LeadingNumber(line);
        if (number >= 1 && number <= kHighestPort) stored.port = static_cast<int>(number);
    }
    if (ReadFirstLine(platform::JoinPath(folder, kToolPathFileName), kToolPathReadLength, line)) {
        RemoveLineEnd(line);
        stored.toolPath = line;
    }
    return stored;
}

// Decimal digits only, from 1 to 65535: "8o", "-1" and " 80" are refused
// rather than read as far as they go.
bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 9) return false;
    long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > kHighestPort) return false;
    port = static_cast<int>(number);
    return true;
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
    ConsoleMessages messages;
    const StoredSettings stored = ReadStoredSettings();

    Settings settings;
    settings.LanguageOffset = request.languageOffset.value_or(stored.languageOffset);
    settings.port = stored.port;
    if (request.port && !ParsePort(*request.port, settings.port)) {
        ShowText(IDS_BAD_PORT, settings.LanguageOffset);
        return kExitUsage;
    }
    const std::string toolPath = request.toolPath ? FullPath(*request.toolPath) : stored.toolPath;

    bool saved =
        ReadWriteSettings(settings, false, settings.port, toolPath, settings.LanguageOffset);
    if (messages.TakeToolNotConfigured()) PrintToolHint();
    if (!saved) return kExitCannotStart;

    std::printf(
        "quarnelle-server: saved in %s: language %s, port %d, tool %s\n"
        "quarnelle-server: a running server takes them on SIGHUP\n",
        SettingsFolder().c_str(), LanguageName(settings.LanguageOffset), settings.port,
        settings.ToolPath.c_str());
    return kExitNormal;
}

}  // namespace quarnelle::headless
