#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quarnelle::client {

// One line on a terminal that is rewritten in place: each text replaces the
// one before, padded to the widest so far, so that no character of an
// earlier one stays. Meant for a person watching; callers show it only on a
// terminal. One thread at a time.
class StatusLine {
  public:
    explicit StatusLine(std::FILE* terminal) : terminal_(terminal) {}

    void Show(const std::string& text);

    // Blanks the line and leaves the cursor at its start; nothing when
    // nothing was shown since the last wipe.
    void Wipe();

  private:
    std::FILE* terminal_;
    std::size_t width_ = 0;
};

}  // namespace quarnelle::client
