#include "config/settings_store.h"

#include "config/message_display.h"
#include "config/setting_file.h"
#include "config/settings_folder.h"
#include "config/settings_platform.h"
#include "config/tool_registry.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/system.h"

namespace quarnelle {

namespace {

// The longest first line read from each file.
constexpr std::size_t kToolPathReadLength = 258;
constexpr std::size_t kNumberReadLength = 14;

constexpr int kHighestPort = 65535;

// Message shown at once, in the language in force at this moment.
void Show(const Settings& settings, int textNumber, const std::string& suffix = std::string()) {
    ShowText(textNumber, settings.LanguageOffset, suffix);
}

// Load mode for "language.txt": never fails, since a missing or unreadable
// file gives the user's interface language. Save mode: false when it cannot
// be written.
bool LoadLanguage(Settings& settings, const std::string& file) {
    std::string line;
    if (ReadFirstLine(file, kNumberReadLength, line)) {
        settings.LanguageOffset = LeadingNumber(line) != 0 ? kLanguageEnglish : kLanguageJapanese;
    } else {
        settings.LanguageOffset =
            platform::UserInterfaceIsJapanese() ? kLanguageJapanese : kLanguageEnglish;
    }
    return true;
}

bool SaveLanguage(Settings& settings, const std::string& file, int languageOffset) {
    if (WriteSettingText(file, std::to_string(languageOffset))) return true;
    Show(settings, IDS_SETTING_FILE_NOT_OPENED);
    return false;
}

// A stored path is taken when something exists there and it names the tool.
bool LoadToolPath(Settings& settings, const std::string& file) {
    std::string stored;
    if (ReadFirstLine(file, kToolPathReadLength, stored)) {
        RemoveLineEnd(stored);
        if (platform::PathExists(stored) && stored.find(kToolFileName) != std::string::npos) {
            settings.ToolPath = stored;
            return true;
        }
        Show(settings, IDS_NO_TOOL);
        return false;
    }
    if (platform::PathExists(file)) {
        Show(settings, IDS_SETTING_FILE_NOT_OPENED);
        return false;
    }
    // Nothing stored yet: the vendor's installation may know the tool. Its
    // path is kept as found, so the registry is asked only this once.
    std::string found;
    if (FindToolInRegistry(found) && WriteSettingText(file, found)) {
        settings.ToolPath = found;
        return true;
    }
    Show(settings, IDS_NO_SETTING_FILE);
    return false;
}

// Save mode stores the path even when nothing exists there, so that the
// user's choice is kept; it is only used when it exists.
bool SaveToolPath(Settings& settings, const std::string& file, const std::string& path) {
    if (!WriteSettingText(file, path)) {
        Show(settings, IDS_SETTING_FILE_NOT_OPENED);
        return false;
    }
    if (!platform::PathExists(path)) {
        Show(settings, IDS_NO_TOOL);
        return false;
    }
    settings.ToolPath = path;
    return true;
}

void LoadPort(Settings& settings, const std::string& file) {
    std::string line;
    long number = 0;
    if (ReadFirstLine(file, kNumberReadLength, line)) number = LeadingNumber(line);
    settings.port = number >= 1 && number <= kHighestPort ? static_cast<int>(number) : DefaultPort;
}

void SavePort(Settings& settings, const std::string& file, int port) {
    if (!WriteSettingText(file, std::to_string(port))) Show(settings, IDS_SETTING_FILE_NOT_OPENED);
}

}  // namespace

bool PrepareWorkFolder(Settings& settings, std::string* problem) {
    std::string temp = platform::TempFolder();
    if (temp.empty()) temp = DriveRoot(platform::ExecutablePath());
    settings.WorkFolder = temp + kWorkFolderName;

    // Made private when missing; one that others could enter or swap is
    // refused rather than used.
    platform::PrivateFolder folder;
    if (folder.Open(settings.WorkFolder, problem)) return true;

    settings.WorkFolder.clear();
    Show(settings, IDS_NO_WORK_FOLDER);
    return false;
}

bool ReadWriteSettings(Settings& settings, bool loadMode, int port, const std::string& path,
                       int languageOffset) {
    settings.ToolPath.clear();

    std::string folder = SettingsFolder();
    // Something already at that path is used as it is.
    if (!platform::PathExists(folder) && !platform::CreateFolders(folder)) {
        Show(settings, loadMode ? IDS_FOLDER_NOT_FOUND : IDS_FOLDER_NOT_CREATED, folder);
        return false;
    }
    std::string languageFile = platform::JoinPath(folder, kLanguageFileName);
    std::string toolPathFile = platform::JoinPath(folder, kToolPathFileName);
    std::string portFile = platform::JoinPath(folder, kPortFileName);

    // The language comes first, so that the messages after it use it.
    bool languageOk = loadMode ? LoadLanguage(settings, languageFile)
                               : SaveLanguage(settings, languageFile, languageOffset);
    bool toolPathOk = loadMode ? LoadToolPath(settings, toolPathFile)
                               : SaveToolPath(settings, toolPathFile, path);
    if (loadMode) {
        LoadPort(settings, portFile);
    } else {
        SavePort(settings, portFile, port);
    }
    return !settings.ToolPath.empty() && toolPathOk && languageOk;
}

}  // namespace quarnelle
