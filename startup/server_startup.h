#pragma once

#include <string>

#include "config/settings_store.h"
#include "server/server_param.h"

// The one start-up of the server for both programs: the Windows program's
// hidden main dialog and the console server own one ServerStartup each and
// let it start, reload and restart the server.
namespace quarnelle {

// StartupOutcome::startResult when the pass did not call StartServer.
constexpr int kStartNotTried = 0;

// What one pass did, for the host to act on. Messages for the user have been
// shown already, through the message display; a host that says more (the
// console server) says it from these values, never from the texts shown.
struct StartupOutcome {
    // False only when this pass prepared the work folder and could not;
    // `workFolderProblem` then says what is wrong and how to mend it, where
    // the platform can tell.
    bool workFolderReady = true;
    std::string workFolderProblem;
    // False only when this pass read or wrote the settings and the settings
    // store's result was false.
    bool settingsRead = true;
    // What became of the tool path in this pass; kSet when the pass left the
    // settings alone.
    ToolState tool = ToolState::kSet;
    // StartServer's result, or kStartNotTried.
    int startResult = kStartNotTried;
    // Why the start failed, as "<call>: <reason>" for a log; empty after a
    // start and when the start was not tried.
    std::string startCause;
};

// The host's own steps in a pass, each called on the owner's thread at its
// point, so that what a host prints comes in the order things happened. The
// defaults do nothing and hold nothing back.
class StartupHost {
  public:
    virtual ~StartupHost() = default;

    // After the work folder has been prepared (first start only), its
    // message already shown.
    virtual void WorkFolderPrepared(const StartupOutcome&) {}

    // After the settings have been read or saved and taken into use, their
    // messages already shown.
    virtual void SettingsTaken(const StartupOutcome&) {}

    // Before each start, with the record filled (the job's rules read from
    // the settings folder as ReadJobSettings does), and at the first start
    // also when the server will not be started: the host's own fields of the
    // record go in here. False keeps the server from starting.
    virtual bool PrepareRecord(ServerParam&) { return true; }
};

// Owns the settings and the server record for the life of the process, and
// keeps the rules of each pass in one place:
// - settings are read and saved into a copy, and the copy is taken into use
//   under the record's lock, so no message is ever shown while a session of
//   an earlier run may be waiting for that lock;
// - the server threads see the tool path and the work folder only through
//   the record, which refers to the settings held here.
// Everything runs on the owner's thread; `host` (optional) must outlive this.
class ServerStartup {
  public:
    explicit ServerStartup(StartupHost* host = nullptr);
    ServerStartup(const ServerStartup&) = delete;
    ServerStartup& operator=(const ServerStartup&) = delete;

    // ToolPath, WorkFolder, the port and LanguageOffset in force.
    const Settings& settings() const { return settings_; }
    // For the owner's own fields (observer, listen address, filter, idle
    // limit) and for BoundPort. Fields the server threads read are changed
    // under the record's lock once a run has started.
    ServerParam& param() { return param_; }
    const ServerParam& param() const { return param_; }

    // The first start of the process: prepares the work folder and loads the
    // settings, both with English messages since the stored language is not
    // known yet, reads the version number and fills the record. The server
    // starts only when the work folder and the settings are ready; a failed
    // start is shown in the language loaded.
    StartupOutcome Start();

    // Reads the settings again and renews the run on the stored address and
    // port, whatever the settings said: a missing tool fails each job, not
    // the renewal. The current run serves until the new one does, on the
    // same listening socket when the address and port stay; when the new run
    // cannot start (or the host holds it back) the current one serves on,
    // and a failed start is shown. The work folder is kept. A session of the
    // old run goes on to its end.
    StartupOutcome Reload();

    // Saves the settings a user confirmed (messages in the new language),
    // then restarts the server on the new port whatever the store said. A
    // failed start is not shown: the program just stays idle.
    StartupOutcome Save(int port, const std::string& toolPath, int languageOffset);

    // Restarts the server with the settings unchanged, after one more pause,
    // so that the old socket is surely gone. A failed start is not shown.
    StartupOutcome Restart();

    // Ends the current run, if any; a session in progress is not waited for.
    void Stop();

  private:
    // Takes settings read or saved into a copy into use, under the lock.
    void TakeSettings(Settings next, const StartupOutcome& outcome);
    // Starts a run unless `allowed` is false or the host holds it back.
    void StartRun(StartupOutcome& outcome, bool allowed, bool showFailure);

    StartupHost* host_;
    // Declared before the record, which refers to them and so must go first.
    Settings settings_;
    ServerParam param_;
};

}  // namespace quarnelle
