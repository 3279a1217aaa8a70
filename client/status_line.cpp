/*
 * Rewrites one terminal line in place: each text returns the cursor and is padded to the widest so
 * far, and Wipe blanks that width.
 */
#include "client/status_line.h"

#include <algorithm>

namespace quarnelle::client {

void StatusLine::Show(const std::string& text) {
    width_ = std::max(width_, text.size());
    std::fprintf(terminal_, "\r%-*s", static_cast<int>(width_), text.c_str());
    std::fflush(terminal_);
}

void StatusLine::Wipe() {
    if (width_ == 0) return;
    std::fprintf(terminal_, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(terminal_);
    width_ = 0;
}

}  // namespace quarnelle::client
