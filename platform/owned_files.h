#pragma once

#include <string>
#include <vector>

#include "platform/unique_file.h"

// Files that one account keeps for a service that only reads them, such as
// the settings: written so that nobody else can have a say in what lands
// there or where.
namespace quarnelle::platform {

// Creates `path` when it is missing, closed to everyone but this account
// (POSIX: mode 0700; missing parents get the usual mode). True when a
// folder is there afterwards.
bool CreateOwnFolder(const std::string& path);

// Replaces the content of the file at `path` by `text`, written as it is.
// POSIX: the text goes to a new file in the same folder, which is then
// renamed over the old one, so that a reader sees the old content or the
// new, never a part; nothing is opened through a symbolic link, and a
// folder or a file of another account is refused. The new file takes the
// folder's group and is readable by that group only when the folder is
// (0640), otherwise by this account alone (0600). False, with `problem`
// (when given) naming the path and the reason, when it cannot be written.
bool ReplaceOwnFile(const std::string& path, const std::string& text,
                    std::string* problem = nullptr);

// Whether `folder`, and each of `names` in it that exists, belongs to this
// account and is what it should be: a real folder, and regular files rather
// than links. False, with `problem` saying what is wrong and whose it is,
// when one is not. Always true where files have no owner that matters.
bool CheckOwnFolder(const std::string& folder, const std::vector<std::string>& names,
                    std::string& problem);

// Opens the settings file at `path` for reading in text mode, never through
// a symbolic link (neither the file nor its folder), and only when both
// belong to root or to this account: a file another account planted is
// never read, not even by root. Empty when there is no such file (`problem`
// then stays empty) or when it is refused or cannot be opened (`problem`,
// when given, then names the path and the reason). The checks are made on
// what was opened, so nothing can be swapped in between. Windows: the file
// is opened as it is.
UniqueFile OpenTrustedFile(const std::string& path, std::string* problem = nullptr);

// Why the program at `path` cannot be run by this account, or empty when
// it can: missing, a folder, not a regular file, not executable; POSIX: or
// it belongs to an account other than root and this one, or others than its
// owner may write to it (whoever may change it chooses what runs).
std::string ProgramFileProblem(const std::string& path);

}  // namespace quarnelle::platform
