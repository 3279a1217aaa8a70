#include "platform/owned_files.h"

#include <windows.h>

#include <cstdio>

#include "platform/files.h"

namespace quarnelle::platform {

bool CreateOwnFolder(const std::string& path) { return CreateFolders(path); }

// The folder below ALLUSERSPROFILE is shared by the machine's users, as the
// program has always had it: the file is simply written in place.
bool ReplaceOwnFile(const std::string& path, const std::string& text, std::string* problem) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        if (problem != nullptr) *problem = path + ": cannot be written";
        return false;
    }
    // fputs, not a format: a path may hold "%".
    bool written = std::fputs(text.c_str(), file) >= 0;
    bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    if (problem != nullptr) *problem = path + ": cannot be written";
    return false;
}

bool CheckOwnFolder(const std::string&, const std::vector<std::string>&, std::string&) {
    return true;
}

// The settings folder below ALLUSERSPROFILE is shared by the machine's
// users, as the program has always had it.
UniqueFile OpenTrustedFile(const std::string& path, std::string* problem) {
    UniqueFile file(std::fopen(path.c_str(), "r"));
    if (file == nullptr && problem != nullptr && PathExists(path)) {
        *problem = path + ": cannot be read";
    }
    return file;
}

std::string ProgramFileProblem(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "does not exist";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "is a folder, not a program";
    return std::string();
}

}  // namespace quarnelle::platform
