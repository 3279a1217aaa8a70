#pragma once

#include <string>
#include <string_view>

namespace quarnelle::client {

// `text` as it may safely reach a terminal: every control character (the
// bytes below 32, DEL, and the C1 controls as UTF-8 encodes them) written as
// \xNN, so that a server's reply or a file's name can neither move the
// cursor nor change the terminal's title; and the bidirectional formatting
// characters and the line and paragraph separators written as \uNNNN, so
// that text cannot show in another order than it has. Other bytes pass
// unchanged, so names in any language stay readable.
std::string Printable(std::string_view text);

}  // namespace quarnelle::client
