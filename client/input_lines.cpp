#include "client/input_lines.h"

#include <cstdio>

#include "client/job_client.h"
#include "platform/files.h"
#include "platform/unique_file.h"

namespace quarnelle::client {

namespace {

// Read with C streams: a C++ stream throws on some read errors, such as
// reading a folder.
std::string ReadFile(const std::string& path, std::string& bytes) {
    if (platform::IsFolder(path)) return "cannot read " + path + ": it is a folder";
    platform::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return "cannot read " + path;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        bytes.append(buffer, n);
    }
    return std::ferror(file.get()) ? "cannot read " + path : std::string();
}

}  // namespace

std::string LoadLines(const std::string& path, std::vector<std::string>& lines) {
    std::string bytes;
    std::string why = ReadFile(path, bytes);
    if (!why.empty()) return why;
    lines = SplitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        why = WhyLineCannotTravel(lines[i]);
        if (!why.empty()) {
            return path + ", line " + std::to_string(i + 1) + ": cannot be sent, " + why;
        }
    }
    return std::string();
}

}  // namespace quarnelle::client
