/*
 * Reads the job settings files. ReadValue takes each file's first line and strips its line ends,
 * the two parsers check the value, and ReadJobSettings throws their errors away. A value that is
 * bad or missing leaves the JobSettings defaults in place.
 */
#include "config/job_settings.h"

#include "config/setting_file.h"
#include "platform/files.h"

namespace quarnelle {

namespace {

// Longer than any value either file may hold.
constexpr std::size_t kLongestValue = 16;

bool ReadValue(const std::string& folder, const char* name, std::string& value) {
    if (!ReadFirstLine(platform::JoinPath(folder, name), kLongestValue, value)) return false;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return true;
}

}  // namespace

bool ParseToolTimeout(const std::string& text, int& seconds, std::string& error) {
    if (ParseDecimal(text, 0, kHighestToolTimeoutSeconds, seconds)) return true;
    // The upper bound is 7 × 86400 = 604800 seconds.
    error = "\"" + text + "\" is not a number of seconds from 0 (no limit) to " +
            std::to_string(kHighestToolTimeoutSeconds);
    return false;
}

bool ParseInstructionRule(const std::string& text, bool& guard, std::string& error) {
    if (text == kInstructionsGuarded || text == kInstructionsAny) {
        // Only an exact, case-sensitive match is accepted; "Guard" is refused.
        guard = text == kInstructionsGuarded;
        return true;
    }
    error = "\"" + text + "\" is neither \"" + kInstructionsGuarded + "\" nor \"" +
            kInstructionsAny + "\"";
    return false;
}

const char* InstructionRuleName(bool guard) {
    return guard ? kInstructionsGuarded : kInstructionsAny;
}

JobSettings ReadJobSettings(const std::string& folder) {
    JobSettings settings;
    std::string value;
    std::string ignored;
    if (ReadValue(folder, kToolTimeoutFileName, value)) {
        // On failure the timeout stays at 0, meaning no limit.
        ParseToolTimeout(value, settings.toolTimeoutSeconds, ignored);
    }
    if (ReadValue(folder, kInstructionsFileName, value)) {
        // On failure guarding stays on; only the exact word "any" turns it off.
        ParseInstructionRule(value, settings.guardInstructions, ignored);
    }
    return settings;
}

}  // namespace quarnelle
