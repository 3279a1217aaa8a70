#include "client/input_lines.h"

#include <cstdio>
#include <optional>

#include "client/job_client.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/unique_file.h"
#include "protocol/instruction_guard.h"

namespace quarnelle::client {

namespace {

// Read with C streams: a C++ stream throws on some read errors, such as
// reading a folder.
std::string ReadStream(std::FILE* stream, const std::string& name, std::string& bytes) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        bytes.append(buffer, n);
    }
    return std::ferror(stream) ? "cannot read " + name : std::string();
}

std::string ReadFile(const std::string& path, std::string& bytes) {
    if (path == kStandardInput) {
        platform::UseBinaryStandardInput();
        return ReadStream(stdin, "standard input", bytes);
    }
    if (platform::IsFolder(path)) return "cannot read " + path + ": it is a folder";
    platform::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return "cannot read " + path;
    return ReadStream(file.get(), path, bytes);
}

}  // namespace

std::string LoadLines(const std::string& path, std::vector<std::string>& lines) {
    std::string bytes;
    std::string why = ReadFile(path, bytes);
    if (!why.empty()) return why;
    const std::string name = path == kStandardInput ? "standard input" : path;
    if (bytes.empty()) return name + " is empty: the tool would have nothing to work on";
    lines = SplitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        why = WhyLineCannotTravel(lines[i]);
        if (!why.empty()) {
            return name + ", line " + std::to_string(i + 1) + ": cannot be sent, " + why;
        }
    }
    return std::string();
}

std::string LoadInstructions(const std::string& path, std::vector<std::string>& lines) {
    std::string why = LoadLines(path, lines);
    if (!why.empty()) return why;
    std::optional<RefusedInstruction> refused = FindRefusedInstruction(lines);
    if (!refused) return std::string();
    return path + ", " + DescribeRefusal(*refused) + "; the server refuses such a job";
}

}  // namespace quarnelle::client
