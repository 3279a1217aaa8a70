#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace quarnelle::platform {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Permission denied is most often a folder left by another account, root
// above all, in a temporary folder that account shares with this one.
std::string Reason(int error) {
    std::string reason = std::strerror(error);
    if (error == EACCES || error == EPERM) {
        reason +=
            " (made by another account, root perhaps? remove it as that account, or set "
            "TMPDIR to a folder of this account's own)";
    }
    return reason;
}

void Tell(std::string* problem, const std::string& text) {
    if (problem != nullptr) *problem = text;
}

// Missing parents are made private too, whatever the umask: under a mask
// that leaves them writable to others, another local user could swap the
// work folder itself between its check and the tool's start.
void CreatePrivateParents(const std::string& path) {
    for (std::size_t end = path.find('/', 1); end != std::string::npos;
         end = path.find('/', end + 1)) {
        const std::string parent = path.substr(0, end);
        // Only a folder made here is changed; one that was there stays as it is.
        if (::mkdir(parent.c_str(), kPrivateFolderMode) == 0) {
            ::chmod(parent.c_str(), kPrivateFolderMode);
        }
    }
}

// The folder is made private from its first moment: created afterwards and
// then chmod-ed, it would be open to others for a while. The chmod after it
// only gives back what a umask took from the owner, who could not use the
// folder otherwise.
bool CreateIfMissing(const std::string& path, std::string* problem) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) return true;
    // A missing parent (or a file in its place) shows when the folder is made.
    if (errno != ENOENT && errno != ENOTDIR) {
        Tell(problem, "work folder " + path + " cannot be examined: " + Reason(errno));
        return false;
    }
    CreatePrivateParents(path);
    if (::mkdir(path.c_str(), kPrivateFolderMode) == 0) {
        ::chmod(path.c_str(), kPrivateFolderMode);
    } else if (errno != EEXIST) {
        Tell(problem, "work folder " + path + " cannot be created: " + Reason(errno));
        return false;
    }
    return true;
}

// What is wrong with the folder just opened (or with the attempt), or empty.
std::string CheckOpened(const std::string& path, int folder, int openError) {
    const std::string mend = ": remove it, and the server creates a private folder there";
    if (folder < 0) {
        // Linux says ENOTDIR for a link to a folder, others ELOOP: look.
        struct stat what;
        if (::lstat(path.c_str(), &what) == 0 && S_ISLNK(what.st_mode)) {
            return "work folder " + path + " is a symbolic link" + mend;
        }
        if (openError == ENOTDIR) return "work folder " + path + " is not a folder" + mend;
        return "work folder " + path + " cannot be opened: " + Reason(openError);
    }
    struct stat info;
    if (::fstat(folder, &info) != 0) {
        return "work folder " + path + " cannot be examined: " + std::strerror(errno);
    }
    if (info.st_uid != ::geteuid()) {
        return "work folder " + path + " belongs to another user (uid " +
               std::to_string(info.st_uid) + ")" + mend +
               ", or give the server a TMPDIR of its own";
    }
    if ((info.st_mode & 077) != 0) {
        return "work folder " + path + " is open to other users (mode " + OctalMode(info.st_mode) +
               "): make it private with chmod 700, or remove it";
    }
    return std::string();
}

// The folders above `path`, nearest first: as written, and as they are
// once links are resolved, since a link's target lies below other folders.
std::vector<std::string> FoldersAbove(const std::string& path) {
    std::vector<std::string> above;
    auto addParents = [&above](std::string folder) {
        while (!folder.empty()) {
            const std::size_t separator = folder.find_last_of('/');
            if (separator == std::string::npos) break;
            folder.erase(separator == 0 ? 1 : separator);
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            above.push_back(folder);
            if (folder == "/") break;
        }
    };
    addParents(path);
    std::string parent = above.empty() ? std::string(".") : above.front();
    if (char* resolved = ::realpath(parent.c_str(), nullptr)) {
        above.push_back(resolved);
        addParents(resolved);
        std::free(resolved);
    }
    return above;
}

// Whoever may rename entries in a folder above the work folder may move the
// work folder aside and put one of their own in its place, which the tool
// then reads and writes by its path. So, as OpenSSH's StrictModes has it,
// each folder above must belong to root or to this account and be writable
// by nobody else; a sticky one (as /tmp is) lets nobody else rename what
// this account owns. Empty when they all are so.
std::string ParentsProblem(const std::string& path) {
    for (const std::string& folder : FoldersAbove(path)) {
        struct stat info;
        if (::lstat(folder.c_str(), &info) != 0) {
            return "work folder " + path + ": " + folder +
                   " cannot be examined: " + std::strerror(errno);
        }
        // A link cannot be changed, only replaced, which its folder governs;
        // what it leads to is among the resolved folders.
        if (S_ISLNK(info.st_mode)) continue;
        const std::string mend =
            ": another account could put a folder of its own in the work "
            "folder's place; ";
        if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
            return "work folder " + path + " lies below " + folder +
                   ", which belongs to another user (uid " + std::to_string(info.st_uid) + ")" +
                   mend + "set TMPDIR to a folder of this account's own";
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
            return "work folder " + path + " lies below " + folder +
                   ", which other users may write to (mode " + OctalMode(info.st_mode) + ")" +
                   mend +
                   "make it writable by its owner only (chmod go-w), or sticky as /tmp "
                   "is (chmod +t), or set TMPDIR to a folder of this account's own";
        }
    }
    return std::string();
}

// Takes over the descriptor: it ends up in the stream, or closed.
UniqueFile StreamOf(int file, const char* mode) {
    if (file < 0) return nullptr;
    UniqueFile stream(::fdopen(file, mode));
    if (stream == nullptr) ::close(file);
    return stream;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool PrivateFolder::Open(const std::string& path, std::string* problem) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
    open_ = false;
    path_ = path;
    if (path.empty()) {
        Tell(problem, "no work folder");
        return false;
    }
    if (!CreateIfMissing(path, problem)) return false;
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    std::string wrong = CheckOpened(path, folder, openError);
    if (wrong.empty()) wrong = ParentsProblem(path);
    if (!wrong.empty()) {
        if (folder >= 0) ::close(folder);
        Tell(problem, wrong);
        return false;
    }
    handle_ = folder;
    open_ = true;
    return true;
}

bool PrivateFolder::IsOpen() const { return open_; }

UniqueFile PrivateFolder::CreateForWriting(const char* name) const {
    if (!open_) return nullptr;
    const int folder = static_cast<int>(handle_);
    // Whatever was planted under the name goes first; O_EXCL then refuses
    // anything that appears in between, a link included.
    ::unlinkat(folder, name, 0);
    const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              kPrivateFileMode);
    return StreamOf(file, "w");
}

UniqueFile PrivateFolder::OpenForReading(const char* name) const {
    if (!open_) return nullptr;
    // Non-blocking, so that a pipe under the name cannot stall the open.
    const int file = ::openat(static_cast<int>(handle_), name,
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) return nullptr;
    struct stat info;
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        return nullptr;
    }
    ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK);
    return StreamOf(file, "r");
}

bool PrivateFolder::Remove(const char* name) const {
    return open_ && ::unlinkat(static_cast<int>(handle_), name, 0) == 0;
}

}  // namespace quarnelle::platform
