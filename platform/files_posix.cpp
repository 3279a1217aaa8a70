#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quarnelle::platform {

const char kPathSeparator = '/';

std::string LastStreamError() { return std::strerror(errno); }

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

bool IsSpecialFile(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           !S_ISREG(info.st_mode);
}

bool IdentifyFile(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
    identity.volume = static_cast<unsigned long long>(info.st_dev);
    identity.index = static_cast<unsigned long long>(info.st_ino);
    return true;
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

namespace {

// Setting the mask to read it back would, for that moment, give files that
// other threads create no mask at all; Linux shows it in /proc instead.
mode_t CurrentFileModeMask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::FILE* CreateUniqueFile(const std::string& prefix, std::string& createdPath) {
    std::vector<char> name(prefix.begin(), prefix.end());
    for (char c : std::string("XXXXXX")) name.push_back(c);
    name.push_back('\0');
    const int file = ::mkostemp(name.data(), O_CLOEXEC);
    if (file < 0) return nullptr;
    // mkstemp makes the file private; what the user asked for is an ordinary
    // file of theirs, as their umask shapes it.
    ::fchmod(file, 0666 & ~CurrentFileModeMask());
    std::FILE* stream = ::fdopen(file, "wb");
    if (stream == nullptr) {
        ::close(file);
        ::unlink(name.data());
        return nullptr;
    }
    createdPath = name.data();
    return stream;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace quarnelle::platform
