#include "platform/owned_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace quarnelle::platform {

namespace {

constexpr mode_t kOwnFolderMode = 0700;

std::string AccountName(uid_t uid) {
    // getpwuid_r: the server's threads may look up accounts at the same time.
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

// Says whose a thing is and what to do about it: the account that owns the
// settings is the one that must change them.
std::string OwnerProblem(const std::string& what, uid_t owner) {
    const std::string name = AccountName(owner);
    return what + " belongs to " + name + ", not to " + AccountName(::geteuid()) +
           ", who runs this: change it as " + name + " (sudo -u " + name +
           " ...), or use a folder of your own with --settings DIR";
}

// What is wrong with an entry that is about to be replaced, or empty.
std::string EntryProblem(int folder, const std::string& path, const std::string& name) {
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::string() : path + ": " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return path + " is a symbolic link, which is never written through: remove it";
    }
    if (!S_ISREG(info.st_mode)) return path + " is not a regular file: remove it";
    if (info.st_uid != ::geteuid()) return OwnerProblem(path, info.st_uid);
    return std::string();
}

// Opens the folder itself, not a link in its place, and checks its owner.
int OpenOwnFolder(const std::string& folder, std::string& problem, struct stat& info) {
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        struct stat what;
        if (::lstat(folder.c_str(), &what) == 0 && S_ISLNK(what.st_mode)) {
            problem = "settings folder " + folder + " is a symbolic link: name the folder itself";
        } else {
            problem = "settings folder " + folder + ": " + std::strerror(errno);
        }
        return -1;
    }
    if (::fstat(handle, &info) != 0) {
        problem = "settings folder " + folder + ": " + std::strerror(errno);
    } else if (info.st_uid != ::geteuid()) {
        problem = OwnerProblem("settings folder " + folder, info.st_uid);
    } else {
        return handle;
    }
    ::close(handle);
    return -1;
}

bool WriteAll(int file, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(file, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A name no other writer picks: the process and a count, tried until one is new.
int CreateTemporary(int folder, const std::string& name, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = "." + name + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
        const int file = ::openat(folder, temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0 || errno != EEXIST) return file;
    }
    errno = EEXIST;
    return -1;
}

// Who may own what the server reads: root, and the account running it.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

std::string TrustedOwners() {
    return ::geteuid() == 0 ? std::string("root") : "root or " + AccountName(::geteuid());
}

// Whoever owns a settings file chooses what the server runs, or who reaches it.
std::string UntrustedOwnerProblem(const std::string& what, uid_t owner) {
    return what + " belongs to " + AccountName(owner) + ", not to " + TrustedOwners() +
           ", and is not read: remove it, or give it to " + TrustedOwners() + " (chown)";
}

// What is wrong with `handle`, opened from `path` without following a
// link, or with the attempt (`openError`); empty when it may be read.
std::string OpenedProblem(int handle, int openError, const std::string& path,
                          const std::string& what, bool folder) {
    if (handle < 0) {
        // Linux says ENOTDIR for a link to a folder opened as one, others ELOOP: look.
        struct stat link;
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return what + " is a symbolic link, which is never read through: " +
                   (folder ? "name the folder itself" : "remove it");
        }
        return what + ": " + std::strerror(openError);
    }
    struct stat info;
    if (::fstat(handle, &info) != 0) return what + ": " + std::strerror(errno);
    if (!folder && !S_ISREG(info.st_mode)) return what + " is not a regular file: remove it";
    if (!TrustedOwner(info.st_uid)) return UntrustedOwnerProblem(what, info.st_uid);
    return std::string();
}

}  // namespace

UniqueFile OpenTrustedFile(const std::string& path, std::string* problem) {
    const std::size_t separator = path.rfind('/');
    std::string folderPath = separator == std::string::npos ? "." : path.substr(0, separator);
    if (folderPath.empty()) folderPath = "/";
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int folderError = errno;
    // Nothing there, or a file where a folder on the way should be: no settings file.
    struct stat link;
    const bool isLink = ::lstat(folderPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (folder < 0 && (folderError == ENOENT || (folderError == ENOTDIR && !isLink))) {
        return nullptr;
    }
    std::string why =
        OpenedProblem(folder, folderError, folderPath, "settings folder " + folderPath, true);
    int file = -1;
    if (why.empty()) {
        // Non-blocking, so that a pipe under the name cannot stall the open.
        file = ::openat(folder, name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        const int fileError = errno;
        ::close(folder);
        if (file < 0 && (fileError == ENOENT || fileError == ENOTDIR)) return nullptr;
        why = OpenedProblem(file, fileError, path, path, false);
    } else if (folder >= 0) {
        ::close(folder);
    }
    if (why.empty()) {
        ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK);
        UniqueFile stream(::fdopen(file, "r"));
        if (stream != nullptr) return stream;
        why = path + ": " + std::strerror(errno);
    }
    if (file >= 0) ::close(file);
    if (problem != nullptr) *problem = why;
    return nullptr;
}

bool CreateOwnFolder(const std::string& path) {
    if (IsFolder(path)) return true;
    const std::size_t separator = path.rfind('/');
    if (separator != std::string::npos && separator > 0) CreateFolders(path.substr(0, separator));
    // Private from its first moment, whatever the umask.
    if (::mkdir(path.c_str(), kOwnFolderMode) == 0) ::chmod(path.c_str(), kOwnFolderMode);
    return IsFolder(path);
}

bool ReplaceOwnFile(const std::string& path, const std::string& text, std::string* problem) {
    std::string why;
    const std::size_t separator = path.rfind('/');
    const std::string folderPath = separator == std::string::npos ? "." : path.substr(0, separator);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    struct stat folderInfo;
    const int folder = OpenOwnFolder(folderPath.empty() ? "/" : folderPath, why, folderInfo);
    if (folder >= 0) {
        why = EntryProblem(folder, path, name);
        std::string temporary;
        const int file = why.empty() ? CreateTemporary(folder, name, temporary) : -1;
        if (why.empty() && file < 0) why = path + ": cannot be written: " + std::strerror(errno);
        if (file >= 0) {
            // The folder's group may read it only when that group may read
            // the folder; should the group not be handed over, nobody but
            // this account may.
            bool grouped = (folderInfo.st_mode & S_IRGRP) != 0 &&
                           (folderInfo.st_gid == ::getegid() ||
                            ::fchown(file, static_cast<uid_t>(-1), folderInfo.st_gid) == 0);
            bool written = ::fchmod(file, grouped ? 0640 : 0600) == 0 && WriteAll(file, text) &&
                           ::fsync(file) == 0;
            if (::close(file) != 0) written = false;
            if (written && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
                written = false;
            }
            if (!written) {
                why = path + ": cannot be written: " + std::strerror(errno);
                ::unlinkat(folder, temporary.c_str(), 0);
            }
        }
        ::close(folder);
    }
    if (why.empty()) return true;
    if (problem != nullptr) *problem = why;
    return false;
}

bool CheckOwnFolder(const std::string& folder, const std::vector<std::string>& names,
                    std::string& problem) {
    struct stat info;
    const int handle = OpenOwnFolder(folder, problem, info);
    if (handle < 0) return false;
    for (const std::string& name : names) {
        problem = EntryProblem(handle, JoinPath(folder, name), name);
        if (!problem.empty()) break;
    }
    ::close(handle);
    return problem.empty();
}

std::string ProgramFileProblem(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? "does not exist" : std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) return "is a folder, not a program";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    // As the account will run it: with this process's effective ids.
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        return "is not executable by " + AccountName(::geteuid()) + " (chmod +x it)";
    }
    // Whoever may change the program chooses what the server runs, with the
    // server's rights and for every client.
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        const std::string allowed =
            ::geteuid() == 0 ? std::string("root") : "root or to " + AccountName(::geteuid());
        return "belongs to " + AccountName(info.st_uid) +
               ", who could change what the server runs: it must belong to " + allowed +
               " (chown it)";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("may be changed by other users (mode ") + mode +
               "), and with it what the server runs: chmod go-w it";
    }
    return std::string();
}

}  // namespace quarnelle::platform
