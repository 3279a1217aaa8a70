/*
 * Reads the three settings files without showing any message: ReadStoredSettings joins each file
 * name to the folder and applies that file's reader. Each reader takes only the first line, up to
 * a fixed length, and falls back to a default when the file cannot be read. The tool path alone
 * has no fallback value and is returned as stored, unchecked.
 */
#include "config/stored_settings.h"

#include "config/setting_file.h"
#include "config/settings_platform.h"
#include "config/settings_store.h"
#include "platform/files.h"
#include "platform/system.h"

namespace quarnelle {

int ReadStoredLanguage(const std::string& file) {
    std::string line;
    if (ReadFirstLine(file, kNumberReadLength, line)) {
        // Any nonzero leading number selects English, so "1" and "3000" both do; only a result of
        // 0 selects Japanese.
        return LeadingNumber(line) != 0 ? kLanguageEnglish : kLanguageJapanese;
    }
    return platform::UserInterfaceIsJapanese() ? kLanguageJapanese : kLanguageEnglish;
}

int ReadStoredPort(const std::string& file) {
    std::string line;
    if (!ReadFirstLine(file, kNumberReadLength, line)) return DefaultPort;
    long number = LeadingNumber(line);
    return IsPortInRange(number) ? static_cast<int>(number) : DefaultPort;
}

bool StoredPortIsIgnored(const std::string& file, std::string& line) {
    std::string read;
    if (!ReadFirstLine(file, kNumberReadLength, read)) return false;
    // A port in range is used as stored, so it does not count as ignored; an unreadable file does
    // not either.
    if (IsPortInRange(LeadingNumber(read))) return false;
    RemoveLineEnd(read);
    line = read;
    return true;
}

bool ReadStoredToolPath(const std::string& file, std::string& path) {
    std::string line;
    if (!ReadFirstLine(file, kToolPathReadLength, line)) return false;
    RemoveLineEnd(line);
    path = line;
    return true;
}

StoredSettings ReadStoredSettings(const std::string& folder) {
    StoredSettings stored;
    stored.languageOffset = ReadStoredLanguage(platform::JoinPath(folder, kLanguageFileName));
    stored.port = ReadStoredPort(platform::JoinPath(folder, kPortFileName));
    // The result is not checked: `toolPath` simply stays empty when the file cannot be read.
    ReadStoredToolPath(platform::JoinPath(folder, kToolPathFileName), stored.toolPath);
    return stored;
}

}  // namespace quarnelle
