#pragma once

#include <string>
#include <vector>

#include "headless/console_settings.h"
#include "headless/refusal_report.h"
#include "startup/server_startup.h"

namespace quarnelle::headless {

// The server without a window: owns the settings and the server record for
// the life of the process, as the Windows program's hidden main dialog does,
// starts them as it does, and reports on standard error. Main thread only.
class ConsoleServer : private StartupHost {
  public:
    ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // The start-up sequence of the Windows program: work folder, settings,
    // version, server; on the socket the service manager passed, if any,
    // instead of the stored address and port. True when the server listens; otherwise the failing
    // step has printed its message and nothing is listening.
    bool Start();

    // Reads the settings files again and renews the run on the stored
    // address and port, on the same listening socket when they stay. A
    // session of the old run goes on to its end. Whatever fails is printed,
    // and the run before the reload goes on serving, so that a later reload
    // can mend it.
    void Reload();

    // Ends the current run: nothing more is accepted. Sessions in progress
    // go on; SessionsInProgress tells how many.
    void Stop();
    int SessionsInProgress() const;
    // Writes the counts of refusals whose period is over; call now and then.
    void ReportRefusals();

    // How long a stop lets the sessions in progress take, as stored.
    int StopTimeoutSeconds() const { return stopTimeoutSeconds_; }

  private:
    // The console's own lines within the start-up sequence; a stored tool
    // that fails CheckToolPath is named with the check it failed.
    void WorkFolderPrepared(const StartupOutcome& soFar) override;
    void SettingsTaken(const StartupOutcome& soFar) override;
    // Reads the console's own settings and the job's rules into the record.
    // False, with the file and its value printed and the record unchanged,
    // when one of them is not valid: serving on another address, or to
    // everyone, is not what was asked for.
    bool PrepareRecord(ServerParam& param) override;

    // Takes the listening socket the service manager passed, if any, for
    // every run. False, with the reason printed, when what it passed cannot
    // be served on.
    bool TakeServiceManagerSocket();

    // The line that says where the server listens, once it does.
    void PrintListening();
    // After a start or a reload that listens beyond this machine and lets
    // everyone in.
    void WarnIfOpenToEveryone();
    // A line for each address and port of the run before a reload that the
    // new run does not serve.
    void PrintNoLongerServed(const std::vector<platform::IpAddress>& before, int portBefore);

    // Before the server: its threads report to it until the record is gone.
    RefusalReport refusals_{std::chrono::seconds(60)};
    ServerStartup server_{this};
    int stopTimeoutSeconds_ = kDefaultStopTimeoutSeconds;
    // The tool the settings store took fails the console's own check
    // (headless/tool_check.h), so the record gets no tool.
    bool toolRefused_ = false;
    const std::string noTool_;
    bool firstStart_ = false;
};

}  // namespace quarnelle::headless
