#include "startup/server_startup.h"

#include <thread>
#include <utility>

#include "config/job_settings.h"
#include "config/settings_folder.h"
#include "config/version_info.h"
#include "platform/status.h"
#include "server/listener.h"
#include "startup/start_report.h"

namespace quarnelle {

ServerStartup::ServerStartup(StartupHost* host) : host_(host) {
    param_.toolPath = &settings_.ToolPath;
    param_.workFolder = &settings_.WorkFolder;
}

void ServerStartup::TakeSettings(Settings next, const StartupOutcome& outcome) {
    {
        // A session of the old run may be copying the tool path right now.
        auto lock = param_.LockFields();
        settings_ = std::move(next);
    }
    param_.port = settings_.port;
    if (host_ != nullptr) host_->SettingsTaken(outcome);
}

void ServerStartup::StartRun(StartupOutcome& outcome, bool allowed, bool showFailure) {
    const JobSettings job = ReadJobSettings(SettingsFolder());
    {
        auto lock = param_.LockFields();
        param_.toolTimeoutSeconds = job.toolTimeoutSeconds;
        param_.guardInstructions = job.guardInstructions;
    }
    bool prepared = host_ == nullptr || host_->PrepareRecord(param_);
    if (!allowed || !prepared) return;
    platform::Status cause;
    outcome.startResult = StartServer(param_, &cause);
    if (!cause.ok()) outcome.startCause = cause.ToString();
    if (showFailure) ReportStartResult(outcome.startResult, settings_.LanguageOffset);
}

StartupOutcome ServerStartup::Start() {
    StartupOutcome outcome;
    // Until language.txt has been read these messages come in English.
    Settings next = settings_;
    next.LanguageOffset = kLanguageEnglish;
    outcome.workFolderReady = PrepareWorkFolder(next, &outcome.workFolderProblem);
    if (host_ != nullptr) host_->WorkFolderPrepared(outcome);
    outcome.settingsRead =
        ReadWriteSettings(next, true, DefaultPort, std::string(), kLanguageEnglish, &outcome.tool);
    TakeSettings(std::move(next), outcome);

    int versionNumber = 1;
    std::string dottedVersion;
    GetVersionInfo(dottedVersion, nullptr, &versionNumber);
    {
        auto lock = param_.LockFields();
        param_.versionNumber = versionNumber;
    }
    StartRun(outcome, outcome.workFolderReady && outcome.settingsRead, true);
    return outcome;
}

StartupOutcome ServerStartup::Reload() {
    // The current run serves until its successor does, so that the port is
    // never free for another program to take, and goes on when it cannot.
    StartupOutcome outcome;
    Settings next = settings_;
    outcome.settingsRead =
        ReadWriteSettings(next, true, DefaultPort, std::string(), kLanguageEnglish, &outcome.tool);
    TakeSettings(std::move(next), outcome);
    StartRun(outcome, true, true);
    return outcome;
}

StartupOutcome ServerStartup::Save(int port, const std::string& toolPath, int languageOffset) {
    StopServer(param_);
    StartupOutcome outcome;
    Settings next = settings_;
    // Set first, so that the store's messages come in the new language.
    next.port = port;
    next.LanguageOffset = languageOffset;
    outcome.settingsRead =
        ReadWriteSettings(next, false, port, toolPath, languageOffset, &outcome.tool);
    TakeSettings(std::move(next), outcome);
    StartRun(outcome, true, false);
    return outcome;
}

StartupOutcome ServerStartup::Restart() {
    StopServer(param_);
    std::this_thread::sleep_for(kStopPause);
    StartupOutcome outcome;
    StartRun(outcome, true, false);
    return outcome;
}

void ServerStartup::Stop() { StopServer(param_); }

}  // namespace quarnelle
