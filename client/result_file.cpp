/*
 * Writes a job's result either straight to a device or FIFO, or into a uniquely named hidden file
 * beside the target that Commit renames over it. Create must run first and picks the mode; Write
 * appends pieces and Commit closes and renames, and each records a reason through Fail when it
 * fails. partPath_ stays non-empty until the rename succeeds, which lets the destructor remove a
 * leftover temporary file.
 */
#include "client/result_file.h"

#include <utility>

#include "client/interruption.h"
#include "platform/files.h"

namespace quarnelle::client {

ResultFile::ResultFile(std::string path) : path_(std::move(path)) {}

ResultFile::~ResultFile() {
    if (file_ != nullptr) std::fclose(file_);
    // In direct mode, or after a successful Commit, partPath_ is empty, so nothing is deleted
    // here.
    if (!partPath_.empty()) platform::DeleteFileAt(partPath_);
    ForgetForDeletion(token_);
}

bool ResultFile::Create() {
    // On Windows a drive colon also ends the folder, so "C:out.txt" gives folder "C:" and name
    // "out.txt". The folder keeps its trailing separator so the prefix below can be joined by
    // plain concatenation.
    std::size_t nameStart = path_.find_last_of(platform::kPathSeparator == '\\' ? "\\/:" : "/");
    std::string folder = nameStart == std::string::npos ? "" : path_.substr(0, nameStart + 1);
    std::string name = path_.substr(folder.size());
    // An empty name means the path ends in a separator.
    if (name.empty() || platform::IsFolder(path_)) return Fail("it names a folder");
    if (platform::IsSpecialFile(path_)) {
        // A device or a FIFO takes the pieces as they come; renaming a file
        // over it would replace the device node itself.
        file_ = std::fopen(path_.c_str(), "wb");
        direct_ = file_ != nullptr;
        return direct_ || Fail("cannot open it for writing: " + platform::LastFileErrorReason());
    }
    if (!platform::IsFolder(folder.empty() ? "." : folder)) {
        return Fail("there is no folder " + folder);
    }
    // Another run may be writing the same file: the name is made unique.
    if (!BeginKeptFile()) return Fail("interrupted");
    file_ = platform::CreateUniqueFile(folder + "." + name + ".part-", partPath_);
    if (file_ != nullptr) token_ = KeepForDeletion(partPath_);
    EndKeptFile();
    if (file_ == nullptr) {
        return Fail("cannot create a file in " + (folder.empty() ? std::string(".") : folder) +
                    ": " + platform::LastFileErrorReason());
    }
    return true;
}

bool ResultFile::Write(const std::string& piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), file_) == piece.size()) return true;
    return Fail((direct_ ? "writing failed: " : "writing " + partPath_ + " failed: ") +
                platform::LastFileErrorReason());
}

bool ResultFile::Commit() {
    bool closed = std::fclose(file_) == 0;
    const std::string reason = closed ? std::string() : platform::LastFileErrorReason();
    // file_ is cleared even when fclose fails, so the destructor never closes it a second time.
    file_ = nullptr;
    if (direct_) return closed || Fail("writing failed: " + reason);
    if (!closed) return Fail("writing " + partPath_ + " failed: " + reason);
    if (!platform::MoveFileOver(partPath_, path_)) return Fail("cannot replace it");
    // This is cleared only after the rename, so the destructor will not delete what is now the
    // result file.
    partPath_.clear();
    ForgetForDeletion(token_);
    token_ = -1;
    return true;
}

bool ResultFile::Fail(const std::string& why) {
    why_ = why;
    return false;
}

}  // namespace quarnelle::client
