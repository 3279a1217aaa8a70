/*
 * Turns fuzz input into up to three settings files and checks how ReadWriteSettings loads them.
 * CheckSettingsFiles writes or removes each file in the settings folder. It then loads through
 * Load, whose RecordingDisplay catches the message numbers shown, and checks ranges that hold
 * everywhere. Where bytes are read unchanged, CheckExactly works out the expected language, port,
 * tool path and message from the files' first lines. A load that found a tool is saved and loaded
 * again, and the values must come back the same.
 */
#include "fuzz/cases/settings_case.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/settings_folder.h"
#include "config/settings_store.h"
#include "platform/files.h"
#include "platform/system.h"
#include "resources/resource.h"
#include "tests/support/recording_display.h"

namespace quarnelle::fuzzing {

namespace {

// A part of the input that stands for a file that is not there.
const std::string kAbsent = "\xfe";

// Where text mode changes line ends on reading, only the rules every load
// obeys can be checked, not the exact values.
#ifdef _WIN32
constexpr bool kReadsBytesAsTheyAre = false;
#else
constexpr bool kReadsBytesAsTheyAre = true;
#endif

// Removes whatever is at the path first, even a folder, so an absent file is truly absent and the
// previous input's file cannot carry over.
void Place(const std::string& folder, const char* name, bool exists, const std::string& bytes) {
    std::string path = platform::JoinPath(folder, name);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(path), ignored);
    if (!exists) return;
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
    out << bytes;
}

// The first line a line-reading call with room for `length` characters
// gets, up to its first zero byte.
std::string FirstLine(const std::string& bytes, std::size_t length) {
    // Example: a length of 14 turns "80\r\n9" into "80\r\n", and turns "12\0\n" into "12".
    std::string line = bytes.substr(0, length);
    std::size_t lineFeed = line.find('\n');
    if (lineFeed != std::string::npos) line.resize(lineFeed + 1);
    return line.substr(0, line.find('\0'));
}

// Reads a decimal number from a first line of at most 14 characters. Text that does not start with
// a number gives 0, as strtol does.
long Number(const std::string& bytes) {
    return std::strtol(FirstLine(bytes, 14).c_str(), nullptr, 10);
}

struct Loaded {
    bool result;
    Settings settings;
    std::vector<int> messages;
};

// The RecordingDisplay lives while ReadWriteSettings runs, so the messages shown during the load
// are the ones it records.
Loaded Load() {
    testing::RecordingDisplay display;
    Loaded loaded;
    loaded.result =
        ReadWriteSettings(loaded.settings, true, DefaultPort, std::string(), kLanguageEnglish);
    loaded.messages = display.Numbers();
    return loaded;
}

std::string CheckExactly(const SettingsFiles& files, const Loaded& loaded) {
    int language = kLanguageEnglish;
    // A nonzero number in the language file means English. Zero, including text without a number,
    // means Japanese. Without the file, the user interface language decides.
    if (files.hasLanguage) {
        language = Number(files.language) != 0 ? kLanguageEnglish : kLanguageJapanese;
    } else if (platform::UserInterfaceIsJapanese()) {
        language = kLanguageJapanese;
    }
    if (loaded.settings.LanguageOffset != language) return "wrong language";

    // Example: "8080\n" gives 8080, while "0" or "70000" fall back to DefaultPort. A missing file
    // counts as 0 and also falls back.
    long port = files.hasPort ? Number(files.port) : 0;
    if (loaded.settings.port != (port >= 1 && port <= 65535 ? port : DefaultPort)) {
        return "wrong port " + std::to_string(loaded.settings.port);
    }

    std::string tool;
    int message = IDS_NO_SETTING_FILE;
    if (files.hasToolPath) {
        // The first line, up to 258 characters, loses one line end. It is usable only when it
        // names an existing path that contains "mogul".
        std::string stored = FirstLine(files.toolPath, 258);
        // A line end written on Windows is the pair.
        if (!stored.empty() && stored.back() == '\n') {
            stored.pop_back();
            if (!stored.empty() && stored.back() == '\r') stored.pop_back();
        }
        bool usable = platform::PathExists(stored) && stored.find("mogul") != std::string::npos;
        tool = usable ? stored : std::string();
        // A missing file leads to IDS_NO_SETTING_FILE, a present but unusable one to IDS_NO_TOOL,
        // and a usable one to no message.
        message = usable ? 0 : IDS_NO_TOOL;
    }
    if (loaded.settings.ToolPath != tool) return "wrong tool path";
    std::vector<int> messages;
    // The expected number is the message id plus the language offset.
    if (message != 0) messages.push_back(message + language);
    if (loaded.messages != messages) return "wrong messages";
    return std::string();
}

}  // namespace

// Example: "1", 0xFF, "@", 0xFF, "80" gives the language "1", the tool path toolFolder and the
// port "80". An input without any 0xFF byte names only the language file. An input ending in 0xFF
// makes the next file exist but empty.
SettingsFiles SettingsFilesOfInput(const std::uint8_t* data, std::size_t size,
                                   const std::string& toolFolder) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t first = input.find('\xff');
    std::size_t second = first == std::string::npos ? first : input.find('\xff', first + 1);
    auto part = [&](std::size_t start, std::size_t end, bool* exists, std::string* content) {
        // A missing separator leaves that file absent and its content empty.
        if (start == std::string::npos) return;
        std::string bytes = input.substr(start, end == std::string::npos ? end : end - start);
        *exists = bytes != kAbsent;
        if (*exists) *content = bytes;
    };
    SettingsFiles files;
    part(0, first, &files.hasLanguage, &files.language);
    part(first == std::string::npos ? first : first + 1, second, &files.hasToolPath,
         &files.toolPath);
    part(second == std::string::npos ? second : second + 1, std::string::npos, &files.hasPort,
         &files.port);
    std::string toolPath;
    // Every '@' is replaced wherever it stands, even past the first line.
    for (char c : files.toolPath) toolPath += c == '@' ? toolFolder : std::string(1, c);
    files.toolPath = toolPath;
    return files;
}

std::string CheckSettingsFiles(const SettingsFiles& files) {
    std::string folder = SettingsFolder();
    if (!platform::CreateFolders(folder)) return "no settings folder";
    Place(folder, kLanguageFileName, files.hasLanguage, files.language);
    Place(folder, kToolPathFileName, files.hasToolPath, files.toolPath);
    Place(folder, kPortFileName, files.hasPort, files.port);

    Loaded loaded = Load();
    const Settings& settings = loaded.settings;
    // These checks hold for any input on every platform: a known language, a port from 1 to 65535,
    // a true result exactly when a tool path was kept, and at most one message.
    if (settings.LanguageOffset != kLanguageEnglish &&
        settings.LanguageOffset != kLanguageJapanese) {
        return "language offset " + std::to_string(settings.LanguageOffset);
    }
    if (settings.port < 1 || settings.port > 65535) return "port " + std::to_string(settings.port);
    if (loaded.result != !settings.ToolPath.empty()) return "result and tool path disagree";
    if (loaded.messages.size() > 1) return "more than one message";
    if (kReadsBytesAsTheyAre) {
        std::string broken = CheckExactly(files, loaded);
        if (!broken.empty()) return broken;
    }
    // Only a load that kept a tool path goes on to the save-and-reload check.
    if (!loaded.result) return std::string();

    // What was loaded survives a save and the next load unchanged.
    Settings saved = settings;
    testing::RecordingDisplay display;
    // Saving passes the loaded values back and must succeed without showing any message.
    if (!ReadWriteSettings(saved, false, settings.port, settings.ToolPath,
                           settings.LanguageOffset) ||
        !display.shown.empty()) {
        return "saving what was loaded failed";
    }
    // A second load must succeed silently and give the same tool path, language and port.
    Loaded again = Load();
    if (!again.result || !again.messages.empty() || again.settings.ToolPath != settings.ToolPath ||
        again.settings.LanguageOffset != settings.LanguageOffset ||
        again.settings.port != settings.port) {
        return "the saved settings load differently";
    }
    return std::string();
}

}  // namespace quarnelle::fuzzing
