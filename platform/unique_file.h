#pragma once

#include <cstdio>
#include <memory>

namespace quarnelle::platform {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A C stream with one owner, closed on every path out of its scope. Where a
// failed flush or close must count (a file written for someone else to
// read), close it with CloseFile instead of letting it go.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Flushes and closes the stream, leaving `file` empty; false when either
// failed or there was no stream.
inline bool CloseFile(UniqueFile& file) {
    std::FILE* stream = file.release();
    return stream != nullptr && std::fclose(stream) == 0;
}

}  // namespace quarnelle::platform
