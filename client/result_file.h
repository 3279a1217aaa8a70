#pragma once

#include <cstdio>
#include <string>

namespace quarnelle::client {

// A result file as a job writes it: a temporary file beside it, created
// before the job starts and given the file's name only once the whole result
// is in, so a failed job neither leaves a truncated file nor spoils an
// earlier one. The temporary file goes with the object unless Commit
// succeeded. A path to a device or a FIFO is written directly instead, as
// such a thing keeps no file to spoil. The temporary file is also deleted
// when a signal ends the program (see interruption.h). One thread at a time.
class ResultFile {
  public:
    explicit ResultFile(std::string path);
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    // Creates the temporary file (.NAME.part-XXXXXX beside the path); false,
    // with why(), when the path names a folder or its folder is missing or
    // takes no new file.
    bool Create();

    // Appends a piece; only after Create succeeded.
    bool Write(const std::string& piece);

    // Closes the temporary file and gives it the path's name, replacing a
    // file there; only after Create succeeded, at most once.
    bool Commit();

    // Why the last step failed.
    const std::string& why() const { return why_; }

  private:
    bool Fail(const std::string& why);

    std::string path_;
    std::string partPath_;
    std::FILE* file_ = nullptr;
    bool direct_ = false;  // writing to the path itself
    int token_ = -1;       // the temporary file kept for deletion on a signal
    std::string why_;
};

}  // namespace quarnelle::client
