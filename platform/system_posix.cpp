#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/system.h"

namespace quarnelle::platform {

std::string TempFolder() {
    std::string folder;
    if (!GetEnvironment("TMPDIR", folder) || folder.empty()) folder = "/tmp/";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool GetEnvironment(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    if (text == nullptr) return false;
    value = text;
    return true;
}

void SetEnvironment(const std::string& name, const std::string& value, bool unset) {
    if (unset) {
        ::unsetenv(name.c_str());
    } else {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

bool UserInterfaceIsJapanese() {
    // The message language follows the usual precedence of the locale variables.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value;
        if (GetEnvironment(name, value) && !value.empty()) return value.compare(0, 2, "ja") == 0;
    }
    return false;
}

bool StandardErrorIsTerminal() { return ::isatty(2) == 1; }

void UseBinaryStandardInput() {}

void UseBinaryStandardOutput() {}

void KeepFreedMemoryForReuse() {
#ifdef __GLIBC__
    // A fixed mmap threshold keeps a job's growing list of lines in the heap
    // instead of a fresh mapping each time it doubles; the trim threshold
    // keeps up to that much free heap, so only a session far above the usual
    // size hands memory back.
    constexpr int kKeptBytes = 64 * 1024 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, kKeptBytes);
#endif
}

}  // namespace quarnelle::platform

namespace quarnelle::platform {

bool StandardErrorIsJournal() {
    std::string stream;
    if (!GetEnvironment("JOURNAL_STREAM", stream)) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream.c_str(), "%llu:%llu", &device, &inode) != 2) return false;
    struct stat info;
    return ::fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

std::string LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (::localtime_r(&now, &local) == nullptr) return std::string();
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) != 0 ? text : "";
}

bool RunsAsRoot() { return ::geteuid() == 0; }

}  // namespace quarnelle::platform
