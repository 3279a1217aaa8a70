#include "headless/console_server.h"

#include <string>

#include "config/settings_folder.h"
#include "headless/console_output.h"
#include "headless/console_settings.h"
#include "headless/session_line.h"
#include "platform/private_folder.h"
#include "server/listener.h"
#include "server/session_slots.h"

namespace quarnelle::headless {

namespace {

// The numbered message says that the server could not start; an
// administrator also needs the system's reason, which only the log can hold.
void PrintStartCause(const StartupOutcome& outcome) {
    if (!outcome.startCause.empty()) LogLine("cannot serve: " + outcome.startCause);
}

// The first slot's folder is checked with the settings. The others are
// checked here, so that one another user has made in their place stops the
// start with its reason, as the first one does, instead of failing every
// job of its slot later.
bool PrepareSlotFolders(const std::string& workFolder, int sessions) {
    // Without the first folder nothing starts, and its problem has been said.
    if (workFolder.empty()) return true;
    for (int slot = 2; slot <= sessions; ++slot) {
        platform::PrivateFolder folder;
        std::string problem;
        if (!folder.Open(SlotWorkFolder(workFolder, slot), &problem)) {
            LogLine(problem);
            return false;
        }
    }
    return true;
}

}  // namespace

ConsoleServer::ConsoleServer() {
    server_.param().observer = [this](const std::string& peer, const SessionReport& report) {
        if (report.outcome != SessionOutcome::kRefused) {
            LogRequestLine(SessionLine(peer, report), IsFailure(report.outcome));
            return;
        }
        for (const std::string& line : refusals_.Refused(peer, RefusalReport::Clock::now())) {
            LogRequestLine(line, false);
        }
    };
}

void ConsoleServer::ReportRefusals() {
    for (const std::string& line : refusals_.PeriodsOver(RefusalReport::Clock::now())) {
        LogRequestLine(line, false);
    }
}

bool ConsoleServer::Start() {
    StartupOutcome outcome = server_.Start();
    // Nothing could restart a server that does not start now: the caller ends.
    if (outcome.startResult != kServerStarted) {
        PrintStartCause(outcome);
        return false;
    }
    PrintListening();
    return true;
}

void ConsoleServer::Reload() {
    StartupOutcome outcome = server_.Reload();
    if (outcome.startResult == kServerStarted) {
        PrintListening();
    } else {
        PrintStartCause(outcome);
        LogLine("not serving; send SIGHUP to try again");
    }
}

void ConsoleServer::Stop() { server_.Stop(); }

int ConsoleServer::SessionsInProgress() const {
    return quarnelle::SessionsInProgress(server_.param());
}

void ConsoleServer::WorkFolderPrepared(const StartupOutcome& soFar) {
    if (!soFar.workFolderReady && !soFar.workFolderProblem.empty()) {
        LogLine(soFar.workFolderProblem);
    }
}

void ConsoleServer::SettingsTaken(const StartupOutcome& soFar) {
    if (soFar.tool == ToolState::kNotConfigured) PrintToolHint();
}

bool ConsoleServer::PrepareRecord(ServerParam& param) {
    ConsoleSettings own;
    std::string error;
    if (!LoadConsoleSettings(SettingsFolder(), own, error)) {
        LogLine(error);
        return false;
    }
    param.listenAddress = own.listenAddress;
    param.allowed = own.allowed;
    param.sessionLimit = own.sessions;
    if (!PrepareSlotFolders(*param.workFolder, own.sessions)) return false;
    stopTimeoutSeconds_ = own.stopTimeoutSeconds;
    auto lock = param.LockFields();
    param.idleTimeoutMilliseconds = own.idleTimeoutSeconds * 1000;
    param.toolTimeoutSeconds = own.job.toolTimeoutSeconds;
    param.guardInstructions = own.job.guardInstructions;
    return true;
}

void ConsoleServer::PrintListening() {
    const std::string& toolPath = server_.settings().ToolPath;
    ServerParam& param = server_.param();
    std::string tool = toolPath.empty() ? "not set" : toolPath;
    std::string allowed =
        param.allowed.AllowsEveryone() ? std::string() : "; allowed: " + param.allowed.Describe();
    std::string sessions = param.sessionLimit == 1
                               ? std::string()
                               : "; sessions: " + std::to_string(param.sessionLimit);
    LogLine("listening on " + param.listenAddress + " port " + std::to_string(BoundPort(param)) +
            " (tool: " + tool + allowed + sessions + ")");
}

}  // namespace quarnelle::headless
