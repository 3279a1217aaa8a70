#pragma once

#include <string>

#include "config/settings_limits.h"
#include "config/texts.h"

// The reading rules of the three shared settings files, one per file: the
// settings store loads by them, and so does anything else that must see the
// values as the server will. None of them shows a message.
namespace quarnelle {

// "language.txt": English for any number but 0, Japanese for 0 (letters and
// an empty line count as 0); the user interface's language when the file
// cannot be read.
int ReadStoredLanguage(const std::string& file);

// "port.txt": the number when it is a port (IsPortInRange), otherwise, and
// when the file cannot be read, DefaultPort.
int ReadStoredPort(const std::string& file);

// Whether "port.txt" can be read and holds something ReadStoredPort
// replaces by DefaultPort; `line` then receives its first line as stored.
bool StoredPortIsIgnored(const std::string& file, std::string& line);

// "Mogul.txt": its first line, one line end removed, as stored: nothing is
// checked. False when the file cannot be opened or read.
bool ReadStoredToolPath(const std::string& file, std::string& path);

// The three values the settings files in `folder` hold.
struct StoredSettings {
    int languageOffset = kLanguageEnglish;
    int port = DefaultPort;
    std::string toolPath;  // empty when "Mogul.txt" cannot be read
};

// All three by the rules above, without asking the tool vendor's registry
// for a missing tool path and without creating anything.
StoredSettings ReadStoredSettings(const std::string& folder);

}  // namespace quarnelle
