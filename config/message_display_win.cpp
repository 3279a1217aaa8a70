/*
 * Windows display: each message appears in a modal warning box with an OK button. The box's title
 * is the executable's file name and its body is the message text. One function-local static
 * instance serves every call.
 */
#include <windows.h>

#include <string>

#include "config/message_box_text.h"
#include "config/platform_message_display.h"
#include "platform/ui/wide_text.h"

namespace quarnelle {

namespace {

std::wstring ExecutablePath() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // When the path fills the whole buffer it may have been cut, so it is dropped and the title is
    // empty.
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

class MessageBoxDisplay : public MessageDisplay {
  public:
    // The text number is not used; the box shows only the text and suffix.
    void Show(int, const std::string& text, const std::string& suffix) override {
        ::MessageBoxW(nullptr, MessageBoxMessage(text, suffix).c_str(),
                      MessageBoxTitle(ExecutablePath()).c_str(), MB_OK | MB_ICONWARNING);
    }
};

}  // namespace

std::wstring MessageBoxTitle(const std::wstring& executablePath) {
    std::wstring title = executablePath;
    // Either slash counts, so "C:\Tools\quarnelle.exe" becomes "quarnelle".
    const std::size_t separator = title.find_last_of(L"\\/");
    if (separator != std::wstring::npos) title.erase(0, separator + 1);
    const std::size_t dot = title.find_last_of(L'.');
    // dot > 0 keeps a name that is nothing but an extension, such as ".exe", whole.
    if (dot != std::wstring::npos && dot > 0) title.erase(dot);
    return title;
}

std::wstring MessageBoxMessage(const std::string& text, const std::string& suffix) {
    return ui::WideFromUtf8(text) + ui::WideFromSystemCodePage(suffix);
}

MessageDisplay& PlatformMessageDisplay() {
    static MessageBoxDisplay display;
    return display;
}

}  // namespace quarnelle
