#include "platform/files.h"

#include <windows.h>
#include <shlobj.h>

namespace quarnelle::platform {

const char kPathSeparator = '\\';

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder + kPathSeparator + name;
}

bool PathExists(const std::string& path) {
    return !path.empty() && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    if (path.empty()) return false;
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFileAt(const std::string& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

bool CreateFolders(const std::string& path) {
    if (path.empty()) return false;
    ::SHCreateDirectoryExA(nullptr, path.c_str(), nullptr);
    return IsFolder(path);
}

}  // namespace quarnelle::platform
