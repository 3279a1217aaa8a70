#include "config/settings_platform_win.h"

#include <windows.h>

#include "config/settings_platform.h"

namespace quarnelle {

const char kToolFileName[] = "mogul.exe";

std::size_t FindLastSeparatorInCodePage(const std::string& path, unsigned int codePage) {
    // Walk forward character by character: only from the start is it certain
    // which byte is a lead byte and which one the second byte of a character.
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
        } else if (path[i] == '\\') {
            last = i;
        }
    }
    return last;
}

std::size_t FindLastSeparator(const std::string& path) {
    return FindLastSeparatorInCodePage(path, CP_ACP);
}

std::string DriveRoot(const std::string& executablePath) { return executablePath.substr(0, 3); }

void RemoveLineEnd(std::string& line) {
    // The text-mode read has already turned a carriage return and line feed
    // into a single line feed.
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

}  // namespace quarnelle
