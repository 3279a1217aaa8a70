#include "config/settings_platform.h"

namespace quarnelle {

const char kToolFileName[] = "mogul";

std::size_t FindLastSeparator(const std::string& path) { return path.rfind('/'); }

std::string DriveRoot(const std::string&) {
    // One file-system tree: its root is the only drive there is.
    return "/";
}

void RemoveLineEnd(std::string& line) {
    if (line.empty() || line.back() != '\n') return;
    line.pop_back();
    // Text mode keeps the carriage return of a file written on Windows, whose
    // line end is the pair.
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace quarnelle
