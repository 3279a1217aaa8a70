#include "config/setting_file.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/owned_files.h"

namespace quarnelle {

bool ReadFirstLine(const std::string& path, std::size_t maxLength, std::string& line) {
    platform::UniqueFile opened = platform::OpenTrustedFile(path);
    if (opened == nullptr) return false;
    std::FILE* file = opened.get();
    // Cleared, so that an empty file leaves an empty line.
    std::vector<char> buffer(maxLength + 1, '\0');
    bool gotLine = std::fgets(buffer.data(), static_cast<int>(buffer.size()), file) != nullptr;
    // A folder opens on some systems, but no line can be read from it.
    bool readable = gotLine || !std::ferror(file);
    if (!readable) return false;
    line = buffer.data();
    return true;
}

bool WriteSettingText(const std::string& path, const std::string& text, std::string* problem) {
    return platform::ReplaceOwnFile(path, text, problem);
}

bool ParseDecimal(const std::string& text, int lowest, int highest, int& value) {
    if (text.empty() || text.size() > 9) return false;
    long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < lowest || number > highest) return false;
    value = static_cast<int>(number);
    return true;
}

long LeadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace quarnelle
