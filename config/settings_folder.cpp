#include "config/settings_folder.h"

#include "config/settings_platform.h"
#include "platform/files.h"
#include "platform/system.h"

namespace quarnelle {

namespace {

// Empty unless the build names one; a string, so that no build needs a
// conditional to tell.
constexpr char kBuiltInSettingsFolder[] = QUARNELLE_SETTINGS_DIR;

std::string& ChosenFolder() {
    static std::string chosen;
    return chosen;
}

std::string BelowVendor(const std::string& base) {
    return platform::JoinPath(platform::JoinPath(base, "Veldan"), "Quarnelle");
}

}  // namespace

std::string SettingsFolder() {
    if (!ChosenFolder().empty()) return ChosenFolder();
    std::string base;
    if (platform::GetEnvironment("ALLUSERSPROFILE", base) && platform::PathExists(base)) {
        return BelowVendor(base);
    }
    // Used whether or not it exists yet: a build that names it means that
    // one, and settings written beside the program would never be read.
    if (kBuiltInSettingsFolder[0] != '\0') return kBuiltInSettingsFolder;
    std::string executable = platform::ExecutablePath();
    std::size_t separator = FindLastSeparator(executable);
    return BelowVendor(separator == std::string::npos ? std::string()
                                                      : executable.substr(0, separator));
}

void UseSettingsFolder(const std::string& folder) { ChosenFolder() = folder; }

std::string BuiltInSettingsFolder() { return kBuiltInSettingsFolder; }

}  // namespace quarnelle
