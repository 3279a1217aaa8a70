#include "headless/console_server.h"

#include <string>

#include "config/settings_folder.h"
#include "config/version_info.h"
#include "headless/network_settings.h"
#include "server/listener.h"
#include "server/start_report.h"

namespace quarnelle::headless {

namespace {

void LogSession(const std::string& peerAddress, SessionOutcome outcome) {
    LogLine(peerAddress + ": " + DescribeOutcome(outcome));
}

}  // namespace

bool ConsoleServer::Start() {
    // Until language.txt has been read these messages come in English.
    std::string workFolderProblem;
    bool workFolderReady = PrepareWorkFolder(settings_, &workFolderProblem);
    if (!workFolderReady && !workFolderProblem.empty()) LogLine(workFolderProblem);
    bool settingsLoaded =
        ReadWriteSettings(settings_, true, DefaultPort, std::string(), kLanguageEnglish);
    if (messages_.TakeToolNotConfigured()) PrintToolHint();

    int versionNumber = 1;
    std::string dottedVersion;
    GetVersionInfo(dottedVersion, nullptr, &versionNumber);
    serverParam_.versionNumber = versionNumber;
    serverParam_.toolPath = &settings_.ToolPath;
    serverParam_.workFolder = &settings_.WorkFolder;
    serverParam_.port = settings_.port;
    serverParam_.observer = LogSession;
    bool networkLoaded = LoadNetworkSettings();

    // Nothing could restart a server that does not start now: the caller ends.
    if (!workFolderReady || !settingsLoaded || !networkLoaded) return false;
    return StartAndReport();
}

void ConsoleServer::Reload() {
    StopServer(serverParam_);

    // Loaded aside, so that the messages are printed without holding the
    // lock a session of the old run may be waiting for.
    Settings loaded = settings_;
    ReadWriteSettings(loaded, true, DefaultPort, std::string(), kLanguageEnglish);
    {
        auto lock = serverParam_.LockFields();
        settings_.ToolPath = loaded.ToolPath;
    }
    settings_.LanguageOffset = loaded.LanguageOffset;
    settings_.port = loaded.port;
    if (messages_.TakeToolNotConfigured()) PrintToolHint();

    // As the Settings command does, the server starts again whatever the
    // settings said: a missing tool fails each job, not the restart. A bad
    // listen address or allow list does stop it: serving on another address,
    // or to everyone, is not what was asked for.
    serverParam_.port = settings_.port;
    if (!LoadNetworkSettings() || !StartAndReport()) {
        LogLine("not serving; send SIGHUP to try again");
    }
}

void ConsoleServer::Stop() { StopServer(serverParam_); }

bool ConsoleServer::StartAndReport() {
    if (ReportStartResult(StartServer(serverParam_), settings_.LanguageOffset) != kServerStarted) {
        return false;
    }
    std::string tool = settings_.ToolPath.empty() ? "not set" : settings_.ToolPath;
    std::string allowed = serverParam_.allowed.AllowsEveryone()
                              ? std::string()
                              : "; allowed: " + serverParam_.allowed.Describe();
    LogLine("listening on " + serverParam_.listenAddress + " port " +
            std::to_string(BoundPort(serverParam_)) + " (tool: " + tool + allowed + ")");
    return true;
}

bool ConsoleServer::LoadNetworkSettings() {
    NetworkSettings network;
    std::string error;
    if (!headless::LoadNetworkSettings(SettingsFolder(), network, error)) {
        LogLine(error);
        return false;
    }
    serverParam_.listenAddress = network.listenAddress;
    serverParam_.allowed = network.allowed;
    auto lock = serverParam_.LockFields();
    serverParam_.idleTimeoutMilliseconds = network.idleTimeoutSeconds * 1000;
    return true;
}

}  // namespace quarnelle::headless
