#include <windows.h>

#include <string>

#include "config/platform_message_display.h"

namespace quarnelle {

namespace {

// Texts are shown through the wide-character functions so that Japanese and
// English both display correctly whatever the system's code page is.
std::wstring Widen(UINT codePage, const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], length);
    return wide;
}

// The executable's file name without its extension, the title every message
// box of the program carries.
std::wstring ProgramTitle() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring title(path, length < MAX_PATH ? length : 0);
    const std::size_t separator = title.find_last_of(L"\\/");
    if (separator != std::wstring::npos) title.erase(0, separator + 1);
    const std::size_t dot = title.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) title.erase(dot);
    return title;
}

class MessageBoxDisplay : public MessageDisplay {
  public:
    void Show(int, const std::string& text, const std::string& suffix) override {
        // The suffix is a folder path, a byte string in the system's code page.
        const std::wstring message = Widen(CP_UTF8, text) + Widen(CP_ACP, suffix);
        ::MessageBoxW(nullptr, message.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONWARNING);
    }
};

}  // namespace

MessageDisplay& PlatformMessageDisplay() {
    static MessageBoxDisplay display;
    return display;
}

}  // namespace quarnelle
