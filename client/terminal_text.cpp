#include "client/terminal_text.h"

namespace quarnelle::client {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    // High nibble first: ESC (0x1B) becomes "\x1b".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// The code point of the bidirectional formatting character (or line or
// paragraph separator) whose UTF-8 form starts at `at`, or 0. These reorder
// or break what follows them on a terminal, so a name could show as another.
unsigned BidiControlAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        // Reads past the end give 0, which fails every test below, so a cut-off sequence is copied
        // as it is.
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    if (byte(at) == 0xD8 && byte(at + 1) == 0x9C) return 0x061C;
    if (byte(at) != 0xE2 || (byte(at + 1) != 0x80 && byte(at + 1) != 0x81)) return 0;
    // The lead byte 0xE2 carries 0x2000; for example E2 80 AE gives 0x202E, and E2 81 A6 gives
    // 0x2000 + 0x40 + 0x26 = 0x2066.
    const unsigned point = 0x2000 + ((byte(at + 1) & 0x3F) << 6) + (byte(at + 2) & 0x3F);
    if ((byte(at + 2) & 0xC0) != 0x80) return 0;
    const bool control = point == 0x200E || point == 0x200F ||
                         (point >= 0x2028 && point <= 0x202E) ||
                         (point >= 0x2066 && point <= 0x2069);
    return control ? point : 0;
}

void AppendCodePoint(std::string& out, unsigned point) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(point >> shift) & 0xF];
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            AppendEscaped(out, byte);
            AppendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else if (const unsigned point = BidiControlAt(text, i)) {
            AppendCodePoint(out, point);
            // Skips the remaining bytes of the character (one after D8, two after E2); the loop's
            // ++i skips the first.
            i += point == 0x061C ? 1 : 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace quarnelle::client
