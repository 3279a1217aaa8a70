#pragma once

#include <string>

namespace quarnelle {

// Where messages for the user go: a warning message box on Windows, a line
// on standard error elsewhere. Tests install their own to see what was shown.
class MessageDisplay {
public:
    virtual ~MessageDisplay() = default;

    // `textNumber` is the number looked up (language offset included), or 0
    // for a fixed text. `text` is UTF-8; `suffix` is a byte string in the
    // system's code page (a folder path) that follows it with no separator.
    virtual void Show(int textNumber, const std::string& text, const std::string& suffix) = 0;
};

// Shows text `number` (an IDS_ value) in the language of `languageOffset`,
// followed by `suffix`.
void ShowText(int number, int languageOffset, const std::string& suffix = std::string());

// Shows a fixed text that is the same in every language.
void ShowFixedText(const std::string& text);

// Installs the display used from now on; nullptr restores the platform's own.
// The caller keeps ownership.
void SetMessageDisplay(MessageDisplay* display);

}  // namespace quarnelle
