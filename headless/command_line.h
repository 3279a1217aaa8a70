#pragma once

#include <optional>
#include <string>

namespace quarnelle::headless {

enum class Command {
    kServe,    // [--settings DIR]
    kConfig,   // config [--settings DIR] [--language ja|en] [--port N] [--tool PATH]
               //        [--listen ADDRESS] [--allow LIST] [--idle-timeout SECONDS]
               //        [--sessions N] [--tool-timeout SECONDS]
               //        [--instructions guard|any] [--stop-timeout SECONDS]
               //        [--upload-timeout SECONDS] [--max-job-size MB]
               //        [--result-timeout SECONDS] [--per-address N]
               // or     config [--settings DIR] --show
    kHelp,     // --help anywhere
    kVersion,  // --version
    kRefused,  // see `error`
};

// The settings a config command was given; absent ones keep their stored values.
struct ConfigRequest {
    std::optional<int> languageOffset;
    std::optional<std::string> port;  // as typed: the config command judges it
    std::optional<std::string> toolPath;
    // As typed, like the port.
    std::optional<std::string> listenAddress;
    std::optional<std::string> allowList;
    std::optional<std::string> idleTimeout;
    std::optional<std::string> sessions;
    std::optional<std::string> toolTimeout;
    std::optional<std::string> instructions;
    std::optional<std::string> stopTimeout;
    std::optional<std::string> uploadTimeout;
    std::optional<std::string> maxJobSize;
    std::optional<std::string> resultTimeout;
    std::optional<std::string> perAddress;
    // --show: every setting as it is, nothing changed.
    bool show = false;

    // Whether anything is to be saved.
    bool ChangesSomething() const;
};

struct CommandLine {
    Command command = Command::kServe;
    ConfigRequest config;
    // --settings: the settings folder itself, as typed; empty when not given.
    std::string settingsFolder;
    std::string error;  // why the arguments were refused, for people
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text --help prints.
extern const char kUsage[];

}  // namespace quarnelle::headless
