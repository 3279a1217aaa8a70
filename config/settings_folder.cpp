#include "config/settings_folder.h"

#include "config/settings_platform.h"
#include "platform/files.h"
#include "platform/system.h"

namespace quarnelle {

namespace {

std::string SettingsBase() {
    std::string base;
    if (platform::GetEnvironment("ALLUSERSPROFILE", base) && platform::PathExists(base)) {
        return base;
    }
    std::string executable = platform::ExecutablePath();
    std::size_t separator = FindLastSeparator(executable);
    return separator == std::string::npos ? std::string() : executable.substr(0, separator);
}

}  // namespace

std::string SettingsFolder() {
    return platform::JoinPath(platform::JoinPath(SettingsBase(), "Veldan"), "Quarnelle");
}

}  // namespace quarnelle
