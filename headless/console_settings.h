#pragma once

#include <optional>
#include <string>

#include "config/job_settings.h"
#include "server/address_filter.h"
#include "server/server_param.h"
#include "server/session_slots.h"
#include "server/waiting_line.h"

// The console server's own settings: the address it listens on, who may
// connect, how long a session waits for its client and how many sessions it
// serves at once, how long a stop waits for sessions, and the job's rules
// (config/job_settings.h), which only here are judged strictly. Each is a one-line
// file in the settings folder beside the three the Windows program shares;
// the config command writes them, the server reads them at its start and at
// each SIGHUP, and a missing file means the default. The same rules judge a
// value typed after its option and a value found in its file, so the config
// command cannot store what the server would refuse.
namespace quarnelle::headless {

constexpr const char* kListenFileName = "listen.txt";
constexpr const char* kAllowFileName = "allow.txt";
constexpr const char* kIdleTimeoutFileName = "idle-timeout.txt";
constexpr const char* kSessionsFileName = "sessions.txt";
constexpr const char* kStopTimeoutFileName = "stop-timeout.txt";
constexpr const char* kUploadTimeoutFileName = "upload-timeout.txt";
constexpr const char* kMaxJobSizeFileName = "max-job-size.txt";
constexpr const char* kResultTimeoutFileName = "result-timeout.txt";
constexpr const char* kPerAddressFileName = "per-address.txt";

// This machine only: 127.0.0.1 and, where the machine has IPv6, ::1.
constexpr const char* kLoopbackListenAddress = "loopback";
constexpr const char* kDefaultListenAddress = kLoopbackListenAddress;
constexpr int kDefaultIdleTimeoutSeconds = 120;
constexpr int kHighestIdleTimeoutSeconds = 86400;
constexpr int kDefaultStopTimeoutSeconds = 30;
constexpr int kHighestStopTimeoutSeconds = 3600;
constexpr int kHighestUploadTimeoutSeconds = 86400;
constexpr int kHighestJobMegabytes = 65536;
constexpr int kHighestResultTimeoutSeconds = 86400;
// A server left to itself stops a tool that never ends; the Windows program
// has no limit unless tool-timeout.txt sets one.
constexpr int kDefaultConsoleToolTimeoutSeconds = 3600;
// The longest allow list; a longer line in allow.txt is refused, not cut.
constexpr std::size_t kLongestAllowList = 4000;

struct ConsoleSettings {
    std::string listenAddress = kDefaultListenAddress;        // "loopback", or its usual text form
    AddressFilter allowed;                                    // everyone
    int idleTimeoutSeconds = kDefaultIdleTimeoutSeconds;      // 0: no limit
    int sessions = 1;                                         // at once
    JobSettings job{kDefaultConsoleToolTimeoutSeconds};       // shared with the Windows program
    int stopTimeoutSeconds = kDefaultStopTimeoutSeconds;      // for the sessions at a stop
    int uploadTimeoutSeconds = kDefaultUploadTimeoutSeconds;  // 0: no limit
    int largestJobMegabytes = kDefaultLargestJobMegabytes;    // 0: no limit
    int resultTimeoutSeconds = kDefaultResultTimeoutSeconds;  // 0: no limit
    int perAddressLimit = kDefaultPerAddressLimit;            // 0: no limit
};

// What a config command changes; absent values keep their files.
struct ConsoleSettingChanges {
    std::optional<std::string> listenAddress;
    std::optional<AddressFilter> allowed;
    std::optional<int> idleTimeoutSeconds;
    std::optional<int> sessions;
    std::optional<int> toolTimeoutSeconds;
    std::optional<bool> guardInstructions;
    std::optional<int> stopTimeoutSeconds;
    std::optional<int> uploadTimeoutSeconds;
    std::optional<int> largestJobMegabytes;
    std::optional<int> resultTimeoutSeconds;
    std::optional<int> perAddressLimit;
};

// Each reads one value. On failure it leaves its output alone and sets
// `error` to one sentence that quotes the value at fault.
// An IPv4 or IPv6 address, or "loopback" for both of this machine's;
// `address` gets its usual text form.
bool ParseListenAddress(const std::string& text, std::string& address, std::string& error);
// An allow list as AddressFilter::Parse reads it, whose stored form is at
// most kLongestAllowList long.
bool ParseAllowList(const std::string& text, AddressFilter& allowed, std::string& error);
// Whole seconds from 0 (no limit) to kHighestIdleTimeoutSeconds.
bool ParseIdleTimeout(const std::string& text, int& seconds, std::string& error);
// A whole number of sessions at once from 1 to kHighestSessionLimit.
bool ParseSessions(const std::string& text, int& sessions, std::string& error);

// Whole seconds from 0 to kHighestStopTimeoutSeconds.
bool ParseStopTimeout(const std::string& text, int& seconds, std::string& error);
// Whole seconds from 0 (no limit) to kHighestUploadTimeoutSeconds.
bool ParseUploadTimeout(const std::string& text, int& seconds, std::string& error);
// Whole megabytes from 0 (no limit) to kHighestJobMegabytes.
bool ParseJobSize(const std::string& text, int& megabytes, std::string& error);
// Whole seconds from 0 (no limit) to kHighestResultTimeoutSeconds.
bool ParseResultTimeout(const std::string& text, int& seconds, std::string& error);
// A whole number of connections from 0 (no limit) to kMostWaitingConnections.
bool ParsePerAddress(const std::string& text, int& connections, std::string& error);

// "256 MB", or "none" for no limit.
std::string DescribeJobSize(int megabytes);

// The files above, in the order they are read and shown.
constexpr int kConsoleSettingFileCount = 11;
extern const char* const kConsoleSettingFiles[kConsoleSettingFileCount];

// Reads the one file `name` of those above into its field of `settings`, as
// LoadConsoleSettings reads it.
bool LoadConsoleSetting(const std::string& folder, const std::string& name,
                        ConsoleSettings& settings, std::string& error);

// Reads the files of `folder`, the job's two included; missing ones give their defaults. False
// when a file exists but cannot be read or holds a value the rules above
// refuse; `error` then names the file and quotes the value.
bool LoadConsoleSettings(const std::string& folder, ConsoleSettings& settings, std::string& error);

// Writes each value given to its file, in the form the parsers read back.
// False, with `error` naming the file and why, when one cannot be written; the
// files before it keep their new values.
bool SaveConsoleSettingChanges(const std::string& folder, const ConsoleSettingChanges& changes,
                               std::string& error);

// "120 s", or "none" for no limit.
std::string DescribeTimeLimit(int seconds);

// "4", or "none" for no limit.
std::string DescribeCount(int count);

}  // namespace quarnelle::headless
