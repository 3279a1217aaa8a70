#include "headless/console_output.h"

#include <cstdio>
#include <initializer_list>

#include "config/platform_message_display.h"
#include "config/texts.h"
#include "resources/resource.h"

namespace quarnelle::headless {

namespace {

bool SaysToolNotConfigured(int textNumber) {
    for (int number : {IDS_NO_SETTING_FILE, IDS_NO_TOOL}) {
        if (textNumber == number + kLanguageJapanese || textNumber == number + kLanguageEnglish) {
            return true;
        }
    }
    return false;
}

}  // namespace

void LogLine(const std::string& text) {
    const std::string line = "quarnelle-server: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void PrintToolHint() {
    LogLine("set the tool with: quarnelle-server config --tool /path/to/mogul");
}

ConsoleMessages::ConsoleMessages() { SetMessageDisplay(this); }

ConsoleMessages::~ConsoleMessages() { SetMessageDisplay(nullptr); }

void ConsoleMessages::Show(int textNumber, const std::string& text, const std::string& suffix) {
    PlatformMessageDisplay().Show(textNumber, text, suffix);
    if (SaysToolNotConfigured(textNumber)) toolNotConfigured_ = true;
}

bool ConsoleMessages::TakeToolNotConfigured() {
    bool said = toolNotConfigured_;
    toolNotConfigured_ = false;
    return said;
}

}  // namespace quarnelle::headless
