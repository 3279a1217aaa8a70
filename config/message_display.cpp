#include "config/message_display.h"

#include <atomic>

#include "config/platform_message_display.h"
#include "config/texts.h"

namespace quarnelle {

namespace {

// Installed and read on the user-interface thread only; atomic so that a
// stray reader on another thread never sees a torn pointer.
std::atomic<MessageDisplay*> installedDisplay{nullptr};

MessageDisplay& CurrentDisplay() {
    MessageDisplay* display = installedDisplay.load();
    return display != nullptr ? *display : PlatformMessageDisplay();
}

}  // namespace

void ShowText(int number, int languageOffset, const std::string& suffix) {
    const int textNumber = number + languageOffset;
    CurrentDisplay().Show(textNumber, LoadText(number, languageOffset), suffix);
}

void ShowFixedText(const std::string& text) { CurrentDisplay().Show(0, text, std::string()); }

void SetMessageDisplay(MessageDisplay* display) { installedDisplay.store(display); }

}  // namespace quarnelle
