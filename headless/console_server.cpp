#include "headless/console_server.h"

#include <string>

#include "config/version_info.h"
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
    bool workFolderReady = PrepareWorkFolder(settings_);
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

    // Nothing could restart a server that does not start now: the caller ends.
    if (!workFolderReady || !settingsLoaded) return false;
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
    // settings said: a missing tool fails each job, not the restart.
    serverParam_.port = settings_.port;
    if (!StartAndReport()) LogLine("not serving; send SIGHUP to try again");
}

void ConsoleServer::Stop() { StopServer(serverParam_); }

bool ConsoleServer::StartAndReport() {
    if (ReportStartResult(StartServer(serverParam_), settings_.LanguageOffset) != kServerStarted) {
        return false;
    }
    std::string tool = settings_.ToolPath.empty() ? "not set" : settings_.ToolPath;
    LogLine("listening on port " + std::to_string(BoundPort(serverParam_)) + " (tool: " + tool +
            ")");
    return true;
}

}  // namespace quarnelle::headless
