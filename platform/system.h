#pragma once

#include <string>

// Facts about the running process and its environment.
namespace quarnelle::platform {

// The folder for temporary files with a trailing separator, or empty when the
// platform names none.
std::string TempFolder();

// Full path of the running program's executable file.
std::string ExecutablePath();

// The value of an environment variable; false when it is not set.
bool GetEnvironment(const std::string& name, std::string& value);

// Sets (or, with `unset`, removes) a variable of this process's environment.
void SetEnvironment(const std::string& name, const std::string& value, bool unset = false);

// True when the user's interface language is Japanese.
bool UserInterfaceIsJapanese();

// True when standard error goes to a terminal (a person is watching).
bool StandardErrorIsTerminal();

// True when standard error is the systemd journal's stream: JOURNAL_STREAM
// names its device and inode (a child of the service that redirected its
// standard error does not count).
bool StandardErrorIsJournal();

// The local time now in ISO 8601 with its offset, "2026-12-15T23:40:12+0100".
std::string LocalTimeNow();

// Lets the heap a session frees stay with the process, up to some tens of
// megabytes, for the next session to reuse: handing it back to the system
// at once makes every session fault its pages in anew. Call once, early, in
// a program that serves. Does nothing where the allocator has no such
// setting.
void KeepFreedMemoryForReuse();

// Standard input passes bytes unchanged from now on.
void UseBinaryStandardInput();

// Standard output passes bytes unchanged from now on (no line-end translation).
void UseBinaryStandardOutput();

// True when the process runs with the system's administrator rights as its
// own account (POSIX: effective uid 0). False on Windows, where the tray
// program runs as the signed-in user.
bool RunsAsRoot();

}  // namespace quarnelle::platform
