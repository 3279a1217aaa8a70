#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One fuzzing case for reading the settings files.
namespace quarnelle::fuzzing {

// The input is split at its first two 0xFF bytes into the contents of
// "language.txt", "Mogul.txt" and "port.txt"; a file whose part is missing,
// or is the one byte 0xFE, does not exist. Every "@" in the tool path's part becomes `toolFolder`,
// a folder that holds a file named like the tool, so that inputs can name a tool that exists.
struct SettingsFiles {
    bool hasLanguage = false;
    bool hasToolPath = false;
    bool hasPort = false;
    std::string language;
    std::string toolPath;
    std::string port;
};

SettingsFiles SettingsFilesOfInput(const std::uint8_t* data, std::size_t size,
                                   const std::string& toolFolder);

// Writes the files into the settings folder (below ALLUSERSPROFILE, which
// the caller has pointed at a scratch folder), loads them as the program
// does at start-up, and checks what it got: the language, port and tool
// path the files' first lines call for, at most one message, and the same
// values again after saving them and loading once more. Empty when all
// held, else what broke.
std::string CheckSettingsFiles(const SettingsFiles& files);

}  // namespace quarnelle::fuzzing
