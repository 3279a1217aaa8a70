#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_file.h"

namespace quarnelle::platform {

// A folder for one user's job files on a machine that other accounts share.
//
// POSIX: the folder must be a real folder (not a link), owned by this
// process's user and closed to group and others; one that is missing is
// created so. Every folder above it must belong to root or to this user and
// be writable by nobody else, unless it is sticky as /tmp is, since whoever
// may rename entries there could swap the folder the tool reaches by its
// path. It is held open, and every file in it is reached through that
// open folder without following links, so a folder or a file swapped in by
// someone else after the check is never written or read through.
//
// Windows: the temporary folder is private to the user already; whatever
// folder is at the path is taken, and the files are opened so that no child
// process inherits them.
class PrivateFolder {
  public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Creates the folder when it is missing, checks it and holds it open.
    // False when it cannot be used; `problem` then says what is wrong with
    // it and how to mend it, in one English sentence naming the path.
    bool Open(const std::string& path, std::string* problem = nullptr);
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // Removes whatever has this name and creates a new, empty file that only
    // this user may read, for writing in text mode. Empty when that fails.
    UniqueFile CreateForWriting(const char* name) const;

    // Opens an existing regular file for reading in text mode; empty when
    // there is none, or something else has the name.
    UniqueFile OpenForReading(const char* name) const;

    // Removes the file; false when there was none or it could not be removed.
    bool Remove(const char* name) const;

  private:
    std::string path_;
    std::intptr_t handle_ = -1;  // the open folder (POSIX); -1 when not open
    bool open_ = false;
};

}  // namespace quarnelle::platform
