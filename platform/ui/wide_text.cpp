/*
 * Converts between byte strings and wide strings with the Win32 conversion functions, in two
 * passes each. The first call, with no output buffer, reports how many units the result needs. The
 * second writes them into a string of exactly that length.
 */
#include "platform/ui/wide_text.h"

#include <windows.h>

namespace quarnelle::ui {

namespace {

std::wstring ToWide(unsigned codePage, const std::string& text) {
    // A zero input length is an error to these functions, so empty text returns before either
    // call.
    if (text.empty()) return std::wstring();
    int length =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

}  // namespace

std::wstring WideFromUtf8(const std::string& text) { return ToWide(CP_UTF8, text); }

std::wstring WideFromSystemCodePage(const std::string& text) { return ToWide(CP_ACP, text); }

std::string SystemCodePageFromWide(const std::wstring& text) {
    if (text.empty()) return std::string();
    int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          length, nullptr, nullptr);
    return bytes;
}

}  // namespace quarnelle::ui
