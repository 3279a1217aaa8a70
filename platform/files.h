#pragma once

#include <cstdio>
#include <string>

// File-system facts and operations the core needs, on byte-string paths in
// the system's code page. None of them throws or reports an OS error code:
// the callers only ever need to know whether something is there afterwards.
namespace quarnelle::platform {

// The C library's reason for the stream or file call that has just failed
// on this thread ("No space left on device"); read it before anything else
// can fail. The one exception to the rule above, for a log that must say why.
std::string LastStreamError();

// "\" on Windows, "/" elsewhere.
extern const char kPathSeparator;

// `folder`, one separator and `name`.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when a file or a folder exists at `path`.
bool PathExists(const std::string& path);

// True when `path` names an existing folder.
bool IsFolder(const std::string& path);

// True when something that is neither a regular file nor a folder is at
// `path`: a device ("/dev/null", "NUL"), a FIFO, a socket. Writing to such a
// thing goes to whatever it stands for; it must never be replaced.
bool IsSpecialFile(const std::string& path);

// Which file a path leads to, however it is spelled or linked: equal for
// two paths to the same file.
struct FileIdentity {
    unsigned long long volume = 0;
    unsigned long long index = 0;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
};

// False when nothing can be read about `path`.
bool IdentifyFile(const std::string& path, FileIdentity& identity);

// Deletes a file; false when there was nothing to delete or it could not be deleted.
bool DeleteFileAt(const std::string& path);

// Creates `path` together with every missing parent folder. The result is
// whether a folder exists at `path` afterwards.
bool CreateFolders(const std::string& path);

// Creates a new file named `prefix` followed by a few characters that make
// the name unique, exclusively (never one that exists), for writing bytes
// unchanged, with the permissions an ordinary new file of the user gets.
// Sets `createdPath`; null when no file could be created.
std::FILE* CreateUniqueFile(const std::string& prefix, std::string& createdPath);

// Why the C library's last file call on this thread failed (fopen, fread,
// fwrite, fclose), as the system words it: "No such file or directory".
// Call it right after the failure, before anything else can change it.
std::string LastFileErrorReason();

// Gives the file at `from` the name `to`, replacing a file there in one step.
bool MoveFileOver(const std::string& from, const std::string& to);

}  // namespace quarnelle::platform
