#include "platform/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnelle::platform {

const char kPathSeparator = '/';

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder + kPathSeparator + name;
}

bool PathExists(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DeleteFileAt(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateFolders(const std::string& path) {
    if (path.empty()) return false;
    // Create each prefix that ends before a separator, then the whole path.
    for (std::size_t end = path.find('/', 1); end != std::string::npos;
         end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (!IsFolder(prefix)) ::mkdir(prefix.c_str(), 0777);
    }
    if (!IsFolder(path)) ::mkdir(path.c_str(), 0777);
    return IsFolder(path);
}

}  // namespace quarnelle::platform
