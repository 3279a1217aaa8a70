#pragma once

#include "config/settings_store.h"
#include "headless/console_output.h"
#include "server/server_param.h"

namespace quarnelle::headless {

// The server without a window: owns the settings and the server record for
// the life of the process, as the Windows program's hidden main dialog does,
// and reports on standard error. Main thread only.
class ConsoleServer {
  public:
    ConsoleServer() = default;
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // The start-up sequence of the Windows program: work folder, settings,
    // version, server. True when the server listens; otherwise the failing
    // step has printed its message and nothing is listening.
    bool Start();

    // Reads the settings files again and restarts the server on the stored
    // address and port. A session of the old run goes on to its end.
    // Whatever fails is printed; the process then stays up without a server,
    // so that a later reload can mend it.
    void Reload();

    // Ends the current run. A session in progress is not waited for.
    void Stop();

  private:
    // Starts a run on the record's address and port and prints its outcome.
    bool StartAndReport();

    // Reads listen.txt, allow.txt and idle-timeout.txt into the record.
    // False, with the file and its value printed and the record unchanged,
    // when one of them is not valid.
    bool LoadNetworkSettings();

    ConsoleMessages messages_;
    // ToolPath, WorkFolder, the port and LanguageOffset. The server threads
    // read ToolPath and WorkFolder through the record, under its lock, as
    // they read its idle time-out.
    Settings settings_;
    ServerParam serverParam_;
};

}  // namespace quarnelle::headless
