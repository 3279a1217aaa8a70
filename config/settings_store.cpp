#include "config/settings_store.h"

#include "config/message_display.h"
#include "config/setting_file.h"
#include "config/settings_folder.h"
#include "config/settings_platform.h"
#include "config/stored_settings.h"
#include "config/tool_registry.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/system.h"

namespace quarnelle {

namespace {

// Message shown at once, in the language in force at this moment.
void Show(const Settings& settings, int textNumber, const std::string& suffix = std::string()) {
    ShowText(textNumber, settings.LanguageOffset, suffix);
}

bool SaveLanguage(Settings& settings, const std::string& file, int languageOffset) {
    if (WriteSettingText(file, std::to_string(languageOffset))) return true;
    Show(settings, IDS_SETTING_FILE_NOT_OPENED);
    return false;
}

// A stored path is taken when something exists there and it names the tool.
ToolState LoadToolPath(Settings& settings, const std::string& file) {
    std::string stored;
    if (ReadStoredToolPath(file, stored)) {
        if (platform::PathExists(stored) && stored.find(kToolFileName) != std::string::npos) {
            settings.ToolPath = stored;
            return ToolState::kSet;
        }
        Show(settings, IDS_NO_TOOL);
        return ToolState::kNotConfigured;
    }
    if (platform::PathExists(file)) {
        Show(settings, IDS_SETTING_FILE_NOT_OPENED);
        return ToolState::kUnknown;
    }
    // Nothing stored yet: the vendor's installation may know the tool. Its
    // path is kept as found, so the registry is asked only this once.
    std::string found;
    if (FindToolInRegistry(found) && WriteSettingText(file, found)) {
        settings.ToolPath = found;
        return ToolState::kSet;
    }
    Show(settings, IDS_NO_SETTING_FILE);
    return ToolState::kNotConfigured;
}

// Save mode stores the path even when nothing exists there, so that the
// user's choice is kept; it is only used when it exists.
ToolState SaveToolPath(Settings& settings, const std::string& file, const std::string& path) {
    if (!WriteSettingText(file, path)) {
        Show(settings, IDS_SETTING_FILE_NOT_OPENED);
        return ToolState::kUnknown;
    }
    if (!platform::PathExists(path)) {
        Show(settings, IDS_NO_TOOL);
        return ToolState::kNotConfigured;
    }
    settings.ToolPath = path;
    return ToolState::kSet;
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
                       int languageOffset, ToolState* toolState) {
    settings.ToolPath.clear();
    if (toolState != nullptr) *toolState = ToolState::kUnknown;

    std::string folder = SettingsFolder();
    // Something already at that path is used as it is.
    if (!platform::PathExists(folder) && !platform::CreateFolders(folder)) {
        Show(settings, loadMode ? IDS_FOLDER_NOT_FOUND : IDS_FOLDER_NOT_CREATED, folder);
        return false;
    }
    std::string languageFile = platform::JoinPath(folder, kLanguageFileName);
    std::string toolPathFile = platform::JoinPath(folder, kToolPathFileName);
    std::string portFile = platform::JoinPath(folder, kPortFileName);

    // The language comes first, so that the messages after it use it. A
    // language that cannot be read is no failure: the user's own is taken.
    bool languageOk = true;
    if (loadMode) {
        settings.LanguageOffset = ReadStoredLanguage(languageFile);
    } else {
        languageOk = SaveLanguage(settings, languageFile, languageOffset);
    }
    ToolState tool = loadMode ? LoadToolPath(settings, toolPathFile)
                              : SaveToolPath(settings, toolPathFile, path);
    if (toolState != nullptr) *toolState = tool;
    if (loadMode) {
        settings.port = ReadStoredPort(portFile);
    } else {
        SavePort(settings, portFile, port);
    }
    return !settings.ToolPath.empty() && tool == ToolState::kSet && languageOk;
}

}  // namespace quarnelle
