// quarnelle-server: the Quarnelle server for machines without a desktop. It
// starts up as the Windows program does, serves in the foreground and is
// controlled by signals; "config" changes its settings.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/settings_folder.h"
#include "config/version_info.h"
#include "headless/command_line.h"
#include "headless/config_command.h"
#include "headless/console_output.h"
#include "headless/console_server.h"
#include "headless/control_signals.h"
#include "headless/exit_status.h"
#include "platform/process.h"
#include "platform/system.h"

namespace {

using namespace quarnelle::headless;

constexpr auto kAfterToolsStopped = std::chrono::seconds(10);

// Sessions in progress finish for up to the stop timeout; then their tools
// are stopped as a time limit stops them, which ends their jobs. A second
// stop signal ends everything at once. No tool is left running either way.
void FinishSessions(ConsoleServer& server) {
    using Clock = std::chrono::steady_clock;
    int sessions = server.SessionsInProgress();
    if (sessions > 0) {
        LogLine("waiting up to " + std::to_string(server.StopTimeoutSeconds()) + " s for " +
                std::to_string(sessions) + (sessions == 1 ? " session" : " sessions") +
                " in progress; send the signal again to end at once");
    }
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(server.StopTimeoutSeconds());
    bool toolsStopped = false;
    while (server.SessionsInProgress() > 0) {
        if (!toolsStopped && Clock::now() >= deadline) {
            LogWarning("stop timeout reached: stopping the tools of the sessions in progress");
            quarnelle::platform::StopRunningTools();
            toolsStopped = true;
            // Long enough for a stopped tool to be gone and its client told.
            deadline = Clock::now() + kAfterToolsStopped;
        } else if (toolsStopped && Clock::now() >= deadline) {
            break;
        }
        ControlSignal signal = ControlSignal::kExit;
        int number = 0;
        if (!WaitForControlSignalFor(std::chrono::milliseconds(100), signal, number)) continue;
        if (signal == ControlSignal::kExit) {
            LogLine(std::string(SignalName(number)) + ": ending at once");
            break;
        }
        LogLine(std::string(SignalName(number)) + ": ignored while stopping");
    }
    quarnelle::platform::KillRunningTools();
}

int Serve() {
    // Before StartServer starts any thread, so that every thread has the handlers.
    if (!CatchControlSignals()) {
        LogError("cannot set up the signal handling");
        return kExitCannotStart;
    }
    quarnelle::platform::KeepFreedMemoryForReuse();
    // The server starts nothing but tools, so every orphan handed to it is
    // something a tool left.
    const quarnelle::platform::Status adopted = quarnelle::platform::AdoptToolLeftovers();
    if (!adopted.ok()) {
        LogWarning("warning: helpers that leave a tool's process group may outlive their job: " +
                   adopted.ToString());
    }
    ConsoleServer server;
    if (!server.Start()) return kExitCannotStart;
    // The tool runs with the server's rights, for every client it lets in.
    if (quarnelle::platform::RunsAsRoot()) {
        LogWarning(
            "warning: running as root, so every client runs the tool as root: run the server "
            "under an account of its own, as the quarnelle-server service does (User=quarnelle)");
    }
    for (;;) {
        int number = 0;
        ControlSignal signal = ControlSignal::kExit;
        if (!WaitForControlSignalFor(std::chrono::seconds(1), signal, number)) {
            server.ReportRefusals();
            continue;
        }
        if (signal == ControlSignal::kReload) {
            LogLine(std::string(SignalName(number)) + ": reading the settings again");
            server.Reload();
            continue;
        }
        LogLine(std::string(SignalName(number)) + ": stopping");
        server.Stop();
        FinishSessions(server);
        return kExitNormal;
    }
}

// The folder as typed, made absolute against the folder the command was
// typed in.
std::string FullPath(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path full = fs::absolute(fs::path(folder), error);
    std::string path = error ? folder : full.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int PrintVersion() {
    std::string dottedVersion;
    std::string copyright;
    quarnelle::GetVersionInfo(dottedVersion, &copyright, nullptr);
    std::printf("quarnelle-server %s\n%s\n", dottedVersion.c_str(), copyright.c_str());
    return kExitNormal;
}

}  // namespace

namespace {

int RunCommand(int argc, char** argv) {
    CommandLine line = ParseCommandLine(argc, argv);
    if (!line.settingsFolder.empty()) {
        quarnelle::UseSettingsFolder(FullPath(line.settingsFolder));
    }
    switch (line.command) {
        case Command::kServe:
            return Serve();
        case Command::kConfig:
            return RunConfigCommand(line.config);
        case Command::kHelp:
            std::fputs(kUsage, stdout);
            return kExitNormal;
        case Command::kVersion:
            return PrintVersion();
        case Command::kRefused:
            break;
    }
    LogError(line.error);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    UseLogForMessages();
    const int status = RunCommand(argc, argv);
    FinishLog();
    return status;
}
