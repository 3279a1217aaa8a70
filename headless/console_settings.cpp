/*
 * Reads and writes the console server's one-line setting files. ReadStoredValue takes a file's
 * first line, or the reason it cannot, and LoadOne turns that into either a parsed field or an
 * error that names the file. LoadConsoleSetting picks the limit and parser for one file name, and
 * LoadConsoleSettings walks kConsoleSettingFiles in order, stopping at the first failure. The
 * Parse functions hold each value's range and error text, and SaveConsoleSettingChanges writes
 * only the values it is given, in the same order as the files are read.
 */
#include "headless/console_settings.h"

#include "config/job_settings.h"
#include "config/setting_file.h"
#include "config/settings_platform.h"
#include "platform/files.h"
#include "platform/owned_files.h"
#include "platform/socket.h"

namespace quarnelle::headless {

namespace {

// Longer than any IPv6 address in text form, so that a longer line is seen
// as too long rather than cut into some other address.
constexpr std::size_t kLongestListenAddress = 64;
// Each numeric file has a 16-character limit, far more than the highest value needs (86400 has
// five digits), so a longer line is reported as too long and never reaches the parser.
constexpr std::size_t kLongestIdleTimeout = 16;
constexpr std::size_t kLongestSessions = 16;
constexpr std::size_t kLongestNumber = 16;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Only kRead fills `value` with the line and only kRefused fills it with a reason; kMissing means
// the field keeps its default.
enum class StoredValue { kMissing, kRead, kUnreadable, kRefused, kTooLong };

// The first line of a settings file without its line end. A line longer
// than `longest` is not cut: it is reported, since a cut list or address
// could allow or mean something else. A file that is not read (a link,
// even one that leads nowhere, or another account's) gives the reason as
// `value`.
StoredValue ReadStoredValue(const std::string& path, std::size_t longest, std::string& value) {
    std::string line;
    // Room for the line end, and one more character to see that it is too long.
    if (!ReadFirstLine(path, longest + 3, line)) {
        // The open is tried only to learn why the read failed: a non-empty reason makes the
        // outcome kRefused, ahead of the exists-or-missing split below.
        std::string refused;
        platform::OpenTrustedFile(path, &refused);
        if (!refused.empty()) {
            value = refused;
            return StoredValue::kRefused;
        }
        // A path that exists but gave no line is kUnreadable, which is an error; only a path that
        // does not exist counts as missing.
        return platform::PathExists(path) ? StoredValue::kUnreadable : StoredValue::kMissing;
    }
    // Length is judged after the line end is removed, so a line of exactly `longest` characters is
    // accepted and one character more is kTooLong.
    RemoveLineEnd(line);
    if (line.size() > longest) return StoredValue::kTooLong;
    value = line;
    return StoredValue::kRead;
}

// Reads one file with `parse`; a missing file leaves `target` at its default.
template <typename Target, typename Parse>
bool LoadOne(const std::string& folder, const char* name, std::size_t longest, Parse parse,
             Target& target, std::string& error) {
    const std::string path = platform::JoinPath(folder, name);
    std::string value;
    std::string problem;
    switch (ReadStoredValue(path, longest, value)) {
        case StoredValue::kMissing:
            return true;
        case StoredValue::kUnreadable:
            problem = "cannot be read";
            break;
        case StoredValue::kRefused:
            // A refused file's reason becomes the whole error, without the path prefix that the
            // other failures get at the end.
            error = value;
            return false;
        case StoredValue::kTooLong:
            problem = "the line is longer than " + std::to_string(longest) + " characters";
            break;
        case StoredValue::kRead:
            // On failure the parser has set `problem` and left `target` unchanged. For example,
            // sessions.txt holding "0" fails ParseSessions, and `error` becomes the file's path,
            // then ": ", then "\"0\" is not a number of sessions from 1 to " followed by
            // kHighestSessionLimit.
            if (parse(value, target, problem)) return true;
            break;
    }
    error = path + ": " + problem;
    return false;
}

bool SaveOne(const std::string& folder, const char* name, const std::string& text,
             std::string& error) {
    // Any write failure is described in `error` by WriteSettingText; the path is not added here.
    const std::string path = platform::JoinPath(folder, name);
    return WriteSettingText(path, text, &error);
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string& address, std::string& error) {
    // "loopback" is stored as that word, not as an address, because the server turns it into both
    // loopback addresses when it listens.
    if (text == kLoopbackListenAddress) {
        address = text;
        return true;
    }
    platform::IpAddress parsed;
    if (!platform::ParseIpAddress(text, parsed)) {
        error = Quoted(text) + " is not an IPv4 or IPv6 address, nor loopback";
        return false;
    }
    // Storing the formatted form means two spellings of one address are saved as the same text.
    address = platform::FormatIpAddress(parsed);
    return true;
}

bool ParseAllowList(const std::string& text, AddressFilter& allowed, std::string& error) {
    // Parsing into a local leaves `allowed` unchanged when the text is refused.
    AddressFilter parsed;
    if (!AddressFilter::Parse(text, parsed, error)) return false;
    // As stored, so that the server can read back what was saved.
    if (parsed.Describe().size() > kLongestAllowList) {
        error = "the list is longer than " + std::to_string(kLongestAllowList) + " characters";
        return false;
    }
    allowed = parsed;
    return true;
}

bool ParseIdleTimeout(const std::string& text, int& seconds, std::string& error) {
    if (ParseDecimal(text, 0, kHighestIdleTimeoutSeconds, seconds)) return true;
    error = Quoted(text) + " is not a number of seconds from 0 (no limit) to " +
            std::to_string(kHighestIdleTimeoutSeconds);
    return false;
}

bool ParseSessions(const std::string& text, int& sessions, std::string& error) {
    // Unlike the other counts, sessions start at 1, since 0 would serve no one.
    if (ParseDecimal(text, 1, kHighestSessionLimit, sessions)) return true;
    error = Quoted(text) + " is not a number of sessions from 1 to " +
            std::to_string(kHighestSessionLimit);
    return false;
}

// The stop timeout's 0 is not labelled "no limit" in its error text, unlike the other timeouts.
bool ParseStopTimeout(const std::string& text, int& seconds, std::string& error) {
    if (ParseDecimal(text, 0, kHighestStopTimeoutSeconds, seconds)) return true;
    error = Quoted(text) + " is not a number of seconds from 0 to " +
            std::to_string(kHighestStopTimeoutSeconds);
    return false;
}

bool ParseUploadTimeout(const std::string& text, int& seconds, std::string& error) {
    if (ParseDecimal(text, 0, kHighestUploadTimeoutSeconds, seconds)) return true;
    error = Quoted(text) + " is not a number of seconds from 0 (no limit) to " +
            std::to_string(kHighestUploadTimeoutSeconds);
    return false;
}

bool ParseJobSize(const std::string& text, int& megabytes, std::string& error) {
    if (ParseDecimal(text, 0, kHighestJobMegabytes, megabytes)) return true;
    error = Quoted(text) + " is not a number of megabytes from 0 (no limit) to " +
            std::to_string(kHighestJobMegabytes);
    return false;
}

bool ParseResultTimeout(const std::string& text, int& seconds, std::string& error) {
    if (ParseDecimal(text, 0, kHighestResultTimeoutSeconds, seconds)) return true;
    error = Quoted(text) + " is not a number of seconds from 0 (no limit) to " +
            std::to_string(kHighestResultTimeoutSeconds);
    return false;
}

bool ParsePerAddress(const std::string& text, int& connections, std::string& error) {
    // The highest per-address count is kMostWaitingConnections converted to int.
    constexpr int kHighest = static_cast<int>(kMostWaitingConnections);
    if (ParseDecimal(text, 0, kHighest, connections)) return true;
    error = Quoted(text) + " is not a number of connections from 0 (no limit) to " +
            std::to_string(kHighest);
    return false;
}

std::string DescribeJobSize(int megabytes) {
    // For example, 256 gives "256 MB" and 0 gives "none".
    return megabytes == 0 ? "none" : std::to_string(megabytes) + " MB";
}

// The order here is the order in which files are loaded and shown; SaveConsoleSettingChanges
// writes in the same order.
const char* const kConsoleSettingFiles[kConsoleSettingFileCount] = {
    kListenFileName,      kAllowFileName,         kIdleTimeoutFileName, kSessionsFileName,
    kToolTimeoutFileName, kInstructionsFileName,  kStopTimeoutFileName, kUploadTimeoutFileName,
    kMaxJobSizeFileName,  kResultTimeoutFileName, kPerAddressFileName,
};

// Dispatch is by exact file name. The tool-timeout and instructions files use the job settings'
// own parsers, with the numeric length limit.
bool LoadConsoleSetting(const std::string& folder, const std::string& name,
                        ConsoleSettings& settings, std::string& error) {
    if (name == kListenFileName) {
        return LoadOne(folder, kListenFileName, kLongestListenAddress, ParseListenAddress,
                       settings.listenAddress, error);
    }
    if (name == kAllowFileName) {
        return LoadOne(folder, kAllowFileName, kLongestAllowList, ParseAllowList, settings.allowed,
                       error);
    }
    if (name == kIdleTimeoutFileName) {
        return LoadOne(folder, kIdleTimeoutFileName, kLongestIdleTimeout, ParseIdleTimeout,
                       settings.idleTimeoutSeconds, error);
    }
    if (name == kSessionsFileName) {
        return LoadOne(folder, kSessionsFileName, kLongestSessions, ParseSessions,
                       settings.sessions, error);
    }
    if (name == kToolTimeoutFileName) {
        return LoadOne(folder, kToolTimeoutFileName, kLongestNumber, ParseToolTimeout,
                       settings.job.toolTimeoutSeconds, error);
    }
    if (name == kInstructionsFileName) {
        return LoadOne(folder, kInstructionsFileName, kLongestNumber, ParseInstructionRule,
                       settings.job.guardInstructions, error);
    }
    if (name == kStopTimeoutFileName) {
        return LoadOne(folder, kStopTimeoutFileName, kLongestNumber, ParseStopTimeout,
                       settings.stopTimeoutSeconds, error);
    }
    if (name == kUploadTimeoutFileName) {
        return LoadOne(folder, kUploadTimeoutFileName, kLongestNumber, ParseUploadTimeout,
                       settings.uploadTimeoutSeconds, error);
    }
    if (name == kMaxJobSizeFileName) {
        return LoadOne(folder, kMaxJobSizeFileName, kLongestNumber, ParseJobSize,
                       settings.largestJobMegabytes, error);
    }
    if (name == kResultTimeoutFileName) {
        return LoadOne(folder, kResultTimeoutFileName, kLongestNumber, ParseResultTimeout,
                       settings.resultTimeoutSeconds, error);
    }
    if (name == kPerAddressFileName) {
        return LoadOne(folder, kPerAddressFileName, kLongestNumber, ParsePerAddress,
                       settings.perAddressLimit, error);
    }
    // A name that matches no file here is an error, not a silent success.
    error = name + ": not a setting of this server";
    return false;
}

bool LoadConsoleSettings(const std::string& folder, ConsoleSettings& settings, std::string& error) {
    // Fields read before a failing file keep their new values and later fields keep their
    // defaults, so on false `settings` may be partly filled.
    for (const char* name : kConsoleSettingFiles) {
        if (!LoadConsoleSetting(folder, name, settings, error)) return false;
    }
    return true;
}

bool SaveConsoleSettingChanges(const std::string& folder, const ConsoleSettingChanges& changes,
                               std::string& error) {
    // Each value present is written. At the first failed write the function returns, so files
    // written before it keep their new content and later ones are left as they were.
    if (changes.listenAddress && !SaveOne(folder, kListenFileName, *changes.listenAddress, error)) {
        return false;
    }
    // The list is saved in its Describe() form, the same text whose length ParseAllowList checks.
    if (changes.allowed && !SaveOne(folder, kAllowFileName, changes.allowed->Describe(), error)) {
        return false;
    }
    if (changes.idleTimeoutSeconds &&
        !SaveOne(folder, kIdleTimeoutFileName, std::to_string(*changes.idleTimeoutSeconds),
                 error)) {
        return false;
    }
    if (changes.sessions &&
        !SaveOne(folder, kSessionsFileName, std::to_string(*changes.sessions), error)) {
        return false;
    }
    if (changes.toolTimeoutSeconds &&
        !SaveOne(folder, kToolTimeoutFileName, std::to_string(*changes.toolTimeoutSeconds),
                 error)) {
        return false;
    }
    if (changes.guardInstructions &&
        !SaveOne(folder, kInstructionsFileName, InstructionRuleName(*changes.guardInstructions),
                 error)) {
        return false;
    }
    if (changes.stopTimeoutSeconds &&
        !SaveOne(folder, kStopTimeoutFileName, std::to_string(*changes.stopTimeoutSeconds),
                 error)) {
        return false;
    }
    if (changes.uploadTimeoutSeconds &&
        !SaveOne(folder, kUploadTimeoutFileName, std::to_string(*changes.uploadTimeoutSeconds),
                 error)) {
        return false;
    }
    if (changes.largestJobMegabytes &&
        !SaveOne(folder, kMaxJobSizeFileName, std::to_string(*changes.largestJobMegabytes),
                 error)) {
        return false;
    }
    if (changes.resultTimeoutSeconds &&
        !SaveOne(folder, kResultTimeoutFileName, std::to_string(*changes.resultTimeoutSeconds),
                 error)) {
        return false;
    }
    if (changes.perAddressLimit &&
        !SaveOne(folder, kPerAddressFileName, std::to_string(*changes.perAddressLimit), error)) {
        return false;
    }
    return true;
}

std::string DescribeTimeLimit(int seconds) {
    // For example, 120 gives "120 s" and 0 gives "none".
    return seconds == 0 ? "none" : std::to_string(seconds) + " s";
}

// For example, 4 gives "4" and 0 gives "none", so a 0 here always means no limit.
std::string DescribeCount(int count) { return count == 0 ? "none" : std::to_string(count); }

}  // namespace quarnelle::headless
