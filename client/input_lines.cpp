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
    return std::ferror(stream) ? "cannot read " + name + ": " + platform::LastFileErrorReason()
                               : std::string();
}

std::string ReadFile(const std::string& path, std::string& bytes) {
    if (path == kStandardInput) {
        platform::UseBinaryStandardInput();
        return ReadStream(stdin, "standard input", bytes);
    }
    if (platform::IsFolder(path)) return "cannot read " + path + ": it is a folder";
    platform::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return "cannot read " + path + ": " + platform::LastFileErrorReason();
    return ReadStream(file.get(), path, bytes);
}

// The tool is not known to take comments: a line whose first character
// other than a blank is '#' stays with the user.
bool IsCommentLine(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '#';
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
    if (refused) return path + ", " + DescribeRefusal(*refused) + "; the server refuses such a job";
    // Checked first, so that a refusal names the line as the file numbers it.
    std::vector<std::string> commands;
    for (std::string& line : lines) {
        if (!IsCommentLine(line)) commands.push_back(std::move(line));
    }
    lines = std::move(commands);
    bool anyCommand = false;
    for (const std::string& line : lines) {
        anyCommand = anyCommand || line.find_first_not_of(" \t\r\n") != std::string::npos;
    }
    if (!anyCommand) {
        return path + " has only comment and blank lines: the tool would have nothing to do";
    }
    return std::string();
}

}  // namespace quarnelle::client
