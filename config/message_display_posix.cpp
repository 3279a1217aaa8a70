#include <cstdio>
#include <string>

#include "config/platform_message_display.h"
#include "platform/system.h"

namespace quarnelle {

namespace {

// The program's file name without folder and extension, as the Windows
// message box shows it in its title.
std::string ProgramName() {
    std::string name = platform::ExecutablePath();
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

class StandardErrorDisplay : public MessageDisplay {
  public:
    void Show(int, const std::string& text, const std::string& suffix) override {
        const std::string line = ProgramName() + ": " + text + suffix + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
};

}  // namespace

MessageDisplay& PlatformMessageDisplay() {
    static StandardErrorDisplay display;
    return display;
}

}  // namespace quarnelle
